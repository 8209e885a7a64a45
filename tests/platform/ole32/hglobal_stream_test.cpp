// CreateStreamOnHGlobal: reads, writes, seeks and growth over global memory blocks,
// clones sharing the block, ownership of the block, and the error results.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds the LARGE_INTEGER that Seek takes from a plain signed count; a negative value moves
// backwards.
LARGE_INTEGER Offset(LONGLONG value) {
    LARGE_INTEGER offset;
    offset.QuadPart = value;
    return offset;
}

// Copies the text without its terminating zero into a new GMEM_FIXED block, so a stream over it is
// strlen bytes long (10 for the digits below); the caller owns the block.
HGLOBAL FixedBlockWith(const char* text) {
    SIZE_T size = std::strlen(text);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    std::memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    return block;
}

TEST(HGlobalStream, ReadsTheBlockAndStopsAtItsEnd) {
    HGLOBAL block = FixedBlockWith("0123456789");
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(block, FALSE, &stream));
    char buffer[16] = {};
    ULONG got = 99;
    EXPECT_EQ(S_OK, stream->Read(buffer, 4, &got));
    EXPECT_EQ(4u, got);
    EXPECT_EQ(0, std::memcmp(buffer, "0123", 4));
    // Sixteen bytes are asked for but only 6 remain after position 4, so the read succeeds with a
    // short count; the next read at the end gives 0 bytes and still S_OK.
    EXPECT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(6u, got);
    EXPECT_EQ(0, std::memcmp(buffer, "456789", 6));
    EXPECT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(0u, got);

    STATSTG stat;
    EXPECT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), stat.type);
    EXPECT_EQ(10u, stat.cbSize.QuadPart);
    EXPECT_EQ(nullptr, stat.pwcsName);

    EXPECT_EQ(0u, stream->Release());
    // Not deleted on release: the block is still the caller's.
    EXPECT_EQ(10u, GlobalSize(block));
    // GlobalFree returns nullptr on success, so this frees the block and also shows its handle was
    // still valid after the stream's last Release.
    EXPECT_EQ(nullptr, GlobalFree(block));
}

TEST(HGlobalStream, SeekTable) {
    HGLOBAL block = FixedBlockWith("abcdefgh");
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(block, TRUE, &stream));
    // The cases share one stream and run in order, each starting where the last left it: set 3, +2
    // gives 5, -5 gives 0, END -1 on the 8-byte block gives 7; a seek to 20 past the end is
    // allowed, and both failing seeks leave the position at 20.
    struct Case {
        const char* name;
        LONGLONG move;
        DWORD origin;
        HRESULT result;
        ULONGLONG position;  // afterwards
    } cases[] = {
        {"set 3", 3, STREAM_SEEK_SET, S_OK, 3},
        {"cur +2", 2, STREAM_SEEK_CUR, S_OK, 5},
        {"cur -5", -5, STREAM_SEEK_CUR, S_OK, 0},
        {"end -1", -1, STREAM_SEEK_END, S_OK, 7},
        {"past end", 20, STREAM_SEEK_SET, S_OK, 20},
        {"before start", -1, STREAM_SEEK_SET, STG_E_SEEKERROR, 20},
        {"bad origin", 0, 7, STG_E_SEEKERROR, 20},
    };
    for (const Case& c : cases) {
        ULARGE_INTEGER reported;
        // 0xCAFE is a marker that a Seek not writing its out position would leave behind, failing
        // the check.
        reported.QuadPart = 0xCAFE;
        EXPECT_EQ(c.result, stream->Seek(Offset(c.move), c.origin, &reported)) << c.name;
        EXPECT_EQ(c.position, reported.QuadPart) << c.name;  // a failed seek reports where it stays
        ULARGE_INTEGER position;
        EXPECT_EQ(S_OK, stream->Seek(Offset(0), STREAM_SEEK_CUR, &position)) << c.name;
        EXPECT_EQ(c.position, position.QuadPart) << c.name;
    }
    stream->Seek(Offset(7), STREAM_SEEK_SET, nullptr);
    char last = 0;
    ULONG got = 0;
    EXPECT_EQ(S_OK, stream->Read(&last, 1, &got));
    EXPECT_EQ('h', last);
    stream->Release();  // frees the block
}

TEST(HGlobalStream, OwnBlockGrowsOnWriteAndClonesShareIt) {
    IStream* stream = nullptr;
    // A null block makes the stream allocate its own, starting empty; TRUE frees it with the last
    // reference.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ULONG written = 0;
    EXPECT_EQ(S_OK, stream->Write("hello", 5, &written));
    EXPECT_EQ(5u, written);
    // Seeking past the end leaves a gap (of unspecified bytes) before the next write.
    stream->Seek(Offset(8), STREAM_SEEK_SET, nullptr);
    // Writing 1 byte at position 8 grows the block to 9 bytes: "hello" at 0-4, the gap at 5-7, '!'
    // at 8.
    EXPECT_EQ(S_OK, stream->Write("!", 1, &written));

    HGLOBAL block = nullptr;
    EXPECT_EQ(S_OK, GetHGlobalFromStream(stream, &block));
    EXPECT_EQ(9u, GlobalSize(block));

    IStream* clone = nullptr;
    ASSERT_EQ(S_OK, stream->Clone(&clone));
    ULARGE_INTEGER position;
    clone->Seek(Offset(0), STREAM_SEEK_CUR, &position);
    EXPECT_EQ(9u, position.QuadPart) << "a clone starts at the original's position";
    clone->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
    char buffer[9];
    ULONG got = 0;
    // Only bytes 0-4 and 8 are compared below, since bytes 5-7 are the unspecified gap.
    EXPECT_EQ(S_OK, clone->Read(buffer, sizeof buffer, &got));
    ASSERT_EQ(9u, got);
    EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));
    EXPECT_EQ('!', buffer[8]);

    ULARGE_INTEGER size;
    size.QuadPart = 2;
    // Shrinking through the original is seen by the clone's Stat and by GlobalSize, since both
    // streams use one block.
    EXPECT_EQ(S_OK, stream->SetSize(size));
    STATSTG stat;
    clone->Stat(&stat, STATFLAG_DEFAULT);
    EXPECT_EQ(2u, stat.cbSize.QuadPart) << "the clone sees the shared block";

    // The block outlives the first stream while the clone holds it.
    EXPECT_EQ(0u, stream->Release());
    EXPECT_EQ(2u, GlobalSize(block));
    EXPECT_EQ(0u, clone->Release());
}

// A fixed block is outside CreateStreamOnHGlobal's contract, but Windows' stream grows it
// anyway, by GlobalReAlloc(GMEM_MOVEABLE) moving it to a new handle.
TEST(HGlobalStream, FixedBlockGrowsByMovingToANewHandle) {
    HGLOBAL block = FixedBlockWith("abcd");
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(block, TRUE, &stream));
    ULONG written = 7;
    EXPECT_EQ(S_OK, stream->Write("XY", 2, &written));
    // The first write put "XY" over the start of "abcd"; this 5-byte write at position 2 needs 7
    // bytes, more than the 4 the fixed block holds, so the stream must grow it.
    EXPECT_EQ(S_OK, stream->Write("12345", 5, &written));
    EXPECT_EQ(5u, written);
    HGLOBAL grown = nullptr;
    // The handle is fetched again because growing moves the block to a new handle; the earlier one
    // is not used after this.
    ASSERT_EQ(S_OK, GetHGlobalFromStream(stream, &grown));
    ASSERT_GE(GlobalSize(grown), 7u);
    const char* bytes = static_cast<const char*>(GlobalLock(grown));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(0, std::memcmp(bytes, "XY12345", 7));
    GlobalUnlock(grown);
    stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
    char buffer[8] = {};
    ULONG got = 0;
    EXPECT_EQ(S_OK, stream->Read(buffer, 7, &got));
    EXPECT_EQ(7u, got);
    EXPECT_EQ(0, std::memcmp(buffer, "XY12345", 7));
    EXPECT_EQ(0u, stream->Release());  // frees the moved block (delete on release)
}

TEST(HGlobalStream, CopyToAndInterfaces) {
    HGLOBAL block = FixedBlockWith("payload");
    IStream* source = nullptr;
    IStream* target = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(block, TRUE, &source));
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &target));
    ULARGE_INTEGER count, read, written;
    count.QuadPart = 100;
    // count allows 100 bytes but the source holds only the 7 of "payload" from position 0, so both
    // totals are 7; the target grows its own block to take them.
    EXPECT_EQ(S_OK, source->CopyTo(target, count, &read, &written));
    EXPECT_EQ(7u, read.QuadPart);
    EXPECT_EQ(7u, written.QuadPart);
    EXPECT_EQ(STG_E_INVALIDPOINTER, source->CopyTo(nullptr, count, nullptr, nullptr));

    void* unknown = nullptr;
    EXPECT_EQ(S_OK, source->QueryInterface(IID_IUnknown, &unknown));
    EXPECT_EQ(static_cast<IUnknown*>(source), unknown);
    void* sequential = nullptr;
    EXPECT_EQ(S_OK, source->QueryInterface(IID_ISequentialStream, &sequential));
    IID other = IID_IStream;
    // Flipping one bit of IStream's identifier gives an IID the stream does not implement; the out
    // pointer, preset to 1, must come back null.
    other.Data1 ^= 1;
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, source->QueryInterface(other, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(4u, source->AddRef());  // one from creation, two from QueryInterface, one now
    EXPECT_EQ(3u, source->Release());
    // These two Releases drop the references taken by the two successful QueryInterface calls,
    // leaving the one from creation.
    source->Release();
    source->Release();

    ULARGE_INTEGER zero{};
    EXPECT_EQ(STG_E_INVALIDFUNCTION, source->LockRegion(zero, count, LOCK_WRITE));
    EXPECT_EQ(S_OK, source->Commit(STGC_DEFAULT));
    EXPECT_EQ(0u, source->Release());
    EXPECT_EQ(0u, target->Release());
}

TEST(HGlobalStream, BadArguments) {
    EXPECT_EQ(E_INVALIDARG, CreateStreamOnHGlobal(nullptr, TRUE, nullptr));
    HGLOBAL block = nullptr;
    EXPECT_EQ(E_INVALIDARG, GetHGlobalFromStream(nullptr, &block));
}

}  // namespace
