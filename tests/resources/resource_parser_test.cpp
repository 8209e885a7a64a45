// Malformed and truncated resource data: the .res parser and the version-information
// buffer never read outside the bytes they are given. Every case parses an exactly sized
// heap copy, so that AddressSanitizer reports any read past its end.
#include <windows.h>

#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel32/resource_table.h"
#include "support/largest_allocation.h"
#include "version/version_buffer.h"

namespace {

// Reads the file as raw bytes. A file that cannot be opened yields an empty vector, which the
// callers' size assertions then catch.
std::vector<unsigned char> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parses an exact copy; when parsing succeeds every entry must lie inside the copy.
bool ParseCopy(const std::vector<unsigned char>& bytes, size_t* count = nullptr) {
    // The block is exactly bytes.size() long, so any read past the end falls outside the
    // allocation. Empty input gets one byte only so the pointer is not null; the parser is still
    // told the length is zero.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    std::vector<win32::ResourceEntry> entries;
    bool ok = win32::ParseResourceData(copy.get(), bytes.size(), entries);
    // A refused parse must not leave partial entries behind.
    if (!ok) {
        EXPECT_TRUE(entries.empty());
    }
    for (const win32::ResourceEntry& e : entries) {
        EXPECT_GE(e.data, copy.get());
        EXPECT_LE(e.data + e.size, copy.get() + bytes.size());
        unsigned sum = 0;
        // The expectation below always holds. It exists to use the sum, so each byte of every
        // entry is really read and a bad pointer or size reaches the sanitizer.
        for (DWORD i = 0; i < e.size; ++i) sum += e.data[i];  // touch every byte
        EXPECT_LE(sum, 255u * e.size);
    }
    // The count is written on failure too, where it is zero because the entries are empty.
    // HandMadeCases relies on this.
    if (count) *count = entries.size();
    return ok;
}

// Builds a version buffer from an exact copy and queries it along the usual paths.
void QueryVersionCopy(const std::vector<unsigned char>& bytes) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    std::vector<unsigned char> buffer;
    DWORD error = 0;
    // A refused version block may only report ERROR_BAD_FORMAT; on refusal there is no buffer to
    // query.
    if (!win32::BuildVersionBuffer(copy.get(), bytes.size(), buffer, error)) {
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_FORMAT));
        return;
    }
    // The built buffer also goes into an exactly sized block, so VerQueryValueW's own reads past
    // its end are caught.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[buffer.size()]);
    std::memcpy(exact.get(), buffer.data(), buffer.size());
    // The paths cover the root, the translation table, single text values, a whole string table, a
    // missing value and a path with doubled separators.
    for (const wchar_t* path : {L"\\", L"\\VarFileInfo\\Translation", L"\\StringFileInfo\\080404b0\\Source",
                                L"\\StringFileInfo\\080404b0\\FileDescription", L"\\StringFileInfo\\080404b0",
                                L"\\StringFileInfo\\080404b0\\NoSuchValue", L"\\\\StringFileInfo\\\\"}) {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(exact.get(), path, &value, &length)) continue;
        const unsigned char* p = static_cast<const unsigned char*>(value);
        // A zero-length result that points at a NUL is taken as an empty text and skips the range
        // checks below.
        if (length == 0 && p && *static_cast<const WCHAR*>(value) == 0) continue;  // an empty text
        ASSERT_GE(p, exact.get());
        ASSERT_LE(p, exact.get() + buffer.size());
        // The first WORD of the buffer is the length of the raw version block. A value at or past
        // that offset lies in the converted text area; one before it lies in the raw block, and
        // that side decides which bound applies.
        size_t rawLength = exact[0] | (exact[1] << 8);
        if (p >= exact.get() + rawLength) {
            // Text from the converted area: `length` WCHARs and a NUL, all inside the buffer.
            ASSERT_LE(p + (length + 1) * sizeof(WCHAR), exact.get() + buffer.size());
            // The text must be NUL-terminated exactly at `length`, not merely somewhere later.
            EXPECT_EQ(reinterpret_cast<const WCHAR*>(p)[length], 0);
        } else {
            // A binary value (or a text whose block was corrupted into one): bytes of the block.
            ASSERT_LE(p + length, exact.get() + rawLength);
        }
    }
}

// Builds little-endian byte sequences. u32 writes its low WORD first, so u32(32) emits 20 00 00
// 00.
struct Record {
    std::vector<unsigned char> bytes;
    void u16(unsigned v) {
        bytes.push_back(v & 0xFF);
        bytes.push_back((v >> 8) & 0xFF);
    }
    void u32(unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
};

// A record with ordinal type and name, `data` bytes of payload.
std::vector<unsigned char> OrdinalRecord(unsigned type, unsigned name, std::vector<unsigned char> data) {
    Record r;
    // The first DWORD is the payload size. The second is the header size, which is 32 here because
    // the ordinal type and name take four bytes each.
    r.u32(static_cast<unsigned>(data.size()));
    r.u32(32);
    // 0xFFFF marks an ordinal; the WORD after it is the number.
    r.u16(0xFFFF);
    r.u16(type);
    r.u16(0xFFFF);
    r.u16(name);
    // Data version, memory flags and language follow, then version and characteristics. That makes
    // 4+4+4+4+4+2+2+4+4 = 32 header bytes.
    r.u32(0);
    r.u16(0x30);
    r.u16(0x0804);
    r.u32(0);
    r.u32(0);
    r.bytes.insert(r.bytes.end(), data.begin(), data.end());
    while (r.bytes.size() % 4) r.bytes.push_back(0);
    return r.bytes;
}

std::vector<unsigned char> Concat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ResourceParser, HandMadeCases) {
    // A zero-sized record with type and name 0 is the opening record a .res file starts with. The
    // parser must accept it but not count it as an entry.
    std::vector<unsigned char> empty = OrdinalRecord(0, 0, {});
    std::vector<unsigned char> good = OrdinalRecord(10, 7, {1, 2, 3, 4, 5});
    // Overwrites bytes in a copy: offset 0 holds the data size, offset 4 the header size.
    auto patched = [](std::vector<unsigned char> bytes, size_t at, std::vector<unsigned char> with) {
        std::memcpy(bytes.data() + at, with.data(), with.size());
        return bytes;
    };
    // A string type without its NUL inside the header.
    Record unterminated;
    // Header size 32, then twelve 'A' WORDs fill the rest of the header, so the type string has no
    // terminator inside it.
    unterminated.u32(0);
    unterminated.u32(32);
    for (int i = 0; i < 12; ++i) unterminated.u16('A');
    // Worked sizes for the 40-byte `good` record: data size 9 ends at 41, past the end; 0xFFFFFFFC
    // as a size only fails if the header-plus-data sum does not wrap. Cutting at 20 bytes lands
    // inside the header, and 34 lands inside the data. Cutting at 37 removes only the padding,
    // which must still parse as one record.
    const struct {
        const char* label;
        std::vector<unsigned char> bytes;
        bool ok;
        size_t entries;
    } cases[] = {
        {"nothing", {}, true, 0},
        {"only the empty opening record", empty, true, 0},
        {"one record", Concat({empty, good}), true, 1},
        {"zero padding after the last record", Concat({good, std::vector<unsigned char>(40, 0)}), true, 1},
        {"garbage after the last record", Concat({good, {1, 2, 3}}), false, 0},
        {"header size below the minimum", patched(good, 4, {16, 0, 0, 0}), false, 0},
        {"header size past the end", patched(good, 4, {0, 1, 0, 0}), false, 0},
        {"data size past the end", patched(good, 0, {9, 0, 0, 0}), false, 0},
        {"data size near 4 GiB", patched(good, 0, {0xFC, 0xFF, 0xFF, 0xFF}), false, 0},
        {"header size near 4 GiB", patched(good, 4, {0xFC, 0xFF, 0xFF, 0xFF}), false, 0},
        {"string type without NUL", unterminated.bytes, false, 0},
        {"record cut in its header", std::vector<unsigned char>(good.begin(), good.begin() + 20), false, 0},
        {"record cut in its data", std::vector<unsigned char>(good.begin(), good.begin() + 34), false, 0},
        {"last record without its alignment padding", std::vector<unsigned char>(good.begin(), good.begin() + 37), true, 1},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so the check below shows ParseCopy really wrote the
        // count.
        size_t count = 99;
        EXPECT_EQ(ParseCopy(c.bytes, &count), c.ok) << c.label;
        EXPECT_EQ(count, c.entries) << c.label;
    }
}

TEST(ResourceParser, EveryTruncationOfTheProgramResources) {
    std::vector<unsigned char> res = ReadFile(QUORVANE_RES_FILE);
    ASSERT_GT(res.size(), 1000u);
    size_t full = 0;
    ASSERT_TRUE(ParseCopy(res, &full));
    EXPECT_EQ(full, 11u + 2u + 8u + 1u + 1u) << "PNGs, icon groups, icon images, version, manifest";
    // Every length near both ends and around every record's data, a sample elsewhere.
    std::vector<win32::ResourceEntry> entries;
    // Parsing the original in place gives each record's data offset relative to `res`, which the
    // length choices below need.
    ASSERT_TRUE(win32::ParseResourceData(res.data(), res.size(), entries));
    // Only the last record's alignment padding may be cut without losing a record.
    size_t lastEnd = static_cast<size_t>(entries.back().data - res.data()) + entries.back().size;
    std::set<size_t> lengths;
    // Keeps every length within 4096 bytes of either end, and every 97th length in between.
    for (size_t length = 0; length < res.size(); ++length) {
        if (length < 4096 || res.size() - length < 4096 || length % 97 == 0) lengths.insert(length);
    }
    for (const auto& e : entries) {
        size_t begin = static_cast<size_t>(e.data - res.data()), end = begin + e.size;
        // Adds the 40 lengths on each side of every record's data start and end, where size checks
        // change their outcome.
        for (size_t d = 0; d < 40; ++d) {
            if (begin >= d) lengths.insert(begin - d);
            if (end + d < res.size()) lengths.insert(end + d);
            if (end >= d) lengths.insert(end - d);
        }
    }
    for (size_t length : lengths) {
        std::vector<unsigned char> cut(res.begin(), res.begin() + length);
        size_t count = 0;
        // A cut that ends before the last payload byte must lose at least one record if it parses
        // at all. Refusals are acceptable, and ParseCopy has already checked the bounds.
        if (ParseCopy(cut, &count) && length < lastEnd) {
            EXPECT_LT(count, full) << "length " << length;
        }
        if (HasFatalFailure()) return;
    }
}

TEST(ResourceParser, RandomCorruptionOfTheProgramResources) {
    std::vector<unsigned char> res = ReadFile(QUORVANE_RES_FILE);
    ASSERT_FALSE(res.empty());
    // A fixed seed makes every round reproducible.
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bytes = res;
        // Overwrites between one and eight bytes per round.
        int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly in record headers near the start, where sizes and names live.
            size_t at = random() % (round % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 256));
            bytes[at] = static_cast<unsigned char>(random());
        }
        // The result is not checked here: only the bounds checks inside ParseCopy matter for
        // corrupted input.
        ParseCopy(bytes);
        if (HasFatalFailure()) return;
    }
}

// A 129-byte ELF file whose one section table entry claims `namesSize` bytes of section
// names at offset 128.
std::string SmallElfClaiming(uint64_t namesSize) {
    // Both Elf64_Ehdr and Elf64_Shdr are 64 bytes. The section table therefore starts at 64 and
    // the names at 128, and one trailing NUL makes the file 129 bytes, whatever sh_size claims.
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_ehsize = sizeof header;
    header.e_shoff = sizeof header;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 1;
    // Section 0 is both the only section and the section-name table, so its claimed size is the
    // one the reader would load names with.
    header.e_shstrndx = 0;
    Elf64_Shdr section{};
    section.sh_name = 1;
    section.sh_type = SHT_STRTAB;
    section.sh_offset = sizeof header + sizeof section;
    section.sh_size = namesSize;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(&section), sizeof section);
    bytes.push_back('\0');
    return bytes;
}

// Sizes in the section table are checked against the file before memory is taken for them.
TEST(ResourceSection, SizesBeyondTheFileAreRefusedBeforeAllocating) {
    const std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/claims-200-mib.elf";
    // Claims 200 MiB (209715200 bytes) of names in a 129-byte file.
    const std::string elf = SmallElfClaiming(200u << 20);
    ASSERT_EQ(129u, elf.size());
    std::ofstream(path, std::ios::binary) << elf;
    std::vector<unsigned char> section;
    DWORD error = 0;
    LargestAllocation largest;
    EXPECT_FALSE(win32::ReadResourceSectionFromFile(path, section, error));
    // Where a measurement is available, the largest allocation made during the read must stay
    // below 1 MiB. That shows the 200 MiB claim was refused rather than allocated.
    if (largest.Measured()) {
        EXPECT_LT(largest.Bytes(), size_t{1} << 20);
    }
    EXPECT_EQ(DWORD{ERROR_BAD_FORMAT}, error);
    EXPECT_TRUE(section.empty());
    std::remove(path.c_str());
}

TEST(VersionBuffer, TruncatedAndCorruptedVersionResources) {
    std::vector<unsigned char> res = ReadFile(QUORVANE_RES_FILE);
    std::vector<win32::ResourceEntry> entries;
    ASSERT_TRUE(win32::ParseResourceData(res.data(), res.size(), entries));
    std::vector<unsigned char> version;
    for (const auto& e : entries) {
        // Ordinal type 16 is RT_VERSION. If several version records existed, the last one would be
        // kept.
        if (e.type.isOrdinal && e.type.ordinal == 16) version.assign(e.data, e.data + e.size);
    }
    ASSERT_GT(version.size(), 200u);
    // Every prefix is tried, from the empty one to the whole block.
    for (size_t length = 0; length <= version.size(); ++length) {
        QueryVersionCopy(std::vector<unsigned char>(version.begin(), version.begin() + length));
        // ASSERTs inside QueryVersionCopy return only from that helper, so the loop stops here
        // after the first fatal failure.
        if (HasFatalFailure()) return;
    }
    std::mt19937 random(36624);
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bytes = version;
        // Between one and six bytes are overwritten anywhere in the block.
        for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i) {
            bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        }
        QueryVersionCopy(bytes);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
