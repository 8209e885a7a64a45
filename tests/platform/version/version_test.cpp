// GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW on executables of this
// build: this test itself (the program's resources), one whose Translation lists two
// pairs, one without resources, and files that are no executables.
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring OwnPath() {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

std::wstring Wide(const char* s) {
    return std::wstring(s, s + std::char_traits<char>::length(s));
}

std::vector<unsigned char> VersionInfo(const std::wstring& path) {
    // The handle is preset to a non-zero value so that the check after the call shows
    // GetFileVersionInfoSizeW writes 0 there.
    DWORD handle = 0xdeadbeef;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    // When the size is 0, the block stays empty and GetFileVersionInfoW is not called, so callers
    // test empty() to detect a missing resource.
    std::vector<unsigned char> block(size);
    if (size) {
        EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), handle, size, block.data()));
    }
    return block;
}

TEST(VersionInfo, FixedPartAndTranslation) {
    // With an empty path, VerQueryValueW returns the fixed part, which is the VS_FIXEDFILEINFO
    // structure itself, so the length must equal its size.
    std::vector<unsigned char> block = VersionInfo(OwnPath());
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
    // High word 1, low word 3, plus 0x0008 and 0x8F10 = 36624 below, give 1.3.8.36624, the same
    // text the FileVersion string must hold.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010003u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00088F10u);  // 8.36624
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010003u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00088F10u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x17u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // One language/codepage pair is two WORDs, so 4 bytes. 0x0804 and 0x04B0 written as hex digits
    // form the table name 080404b0 that the string tests query.
    ASSERT_EQ(length, 4u);
    const WORD* pair = static_cast<const WORD*>(value);
    EXPECT_EQ(pair[0], 0x0804);
    EXPECT_EQ(pair[1], 0x04B0);
}

// Text values come back as WCHARs with the count the resource stores (terminating NUL included).
TEST(VersionInfo, StringValuesInOrder) {
    std::vector<unsigned char> block = VersionInfo(OwnPath());
    ASSERT_FALSE(block.empty());
    const struct {
        const wchar_t* name;
        const wchar_t* text;  // null: the maker's own text, only checked to be non-empty
    } cases[] = {
        {L"CompanyName", nullptr},
        {L"FileDescription", L"Tavlo\u70ED\u70B9\u5B89\u88C5\u7A0B\u5E8F"},
        {L"FileVersion", L"1.3.8.36624"},
        {L"InternalName", L"Quorvane"},
        {L"LegalCopyright", nullptr},
        {L"LegalTrademarks", nullptr},
        {L"OriginalFilename", L"Quorvane.exe"},
        {L"ProductName", L"Tavlo\u70ED\u70B9\u5B89\u88C5\u7A0B\u5E8F"},
        {L"ProductVersion", L"1.3.8.36624"},
        {L"Source", L"common_tlupdate"},
        {L"Spr", L"spr_tlprod_tl_tlrd_tavlo_t001"},
    };
    // The values lie in the block in the order of the table above: each text starts after
    // the previous one's.
    const unsigned char* previous = block.data();
    for (const auto& c : cases) {
        // Each key is looked up under the table that the Translation pair names.
        std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + c.name;
        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), &value, &length)) << path;
        const unsigned char* at = static_cast<const unsigned char*>(value);
        // The comparison is strict, so two values starting at the same address would also fail.
        // The first value is compared against the start of the block.
        EXPECT_TRUE(at > previous && at < block.data() + block.size()) << path << " is out of order";
        previous = at;
        const WCHAR* text = static_cast<const WCHAR*>(value);
        // A length of at least 2 guarantees one character before the NUL, so text[length - 1] and
        // the substring below are in range.
        ASSERT_GT(length, 1u) << path;
        EXPECT_EQ(text[length - 1], 0) << path << ": the count includes the NUL";
        if (c.text) {
            EXPECT_EQ(std::wstring(text, length - 1), c.text) << path;
        } else {
            // For these values, only the presence of a fixed substring is checked, up to the first
            // NUL.
            EXPECT_NE(std::wstring(text).find(L"Norvex"), std::wstring::npos) << path;
        }
    }
    // Keys compare without regard to case; the Source value is 16 characters with its NUL.
    void* value = nullptr;
    UINT length = 0;
    // Every part of the path differs in case from the table above. The Source value,
    // common_tlupdate, is 15 characters plus the NUL.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\stringfileinfo\\080404B0\\SOURCE", &value, &length));
    EXPECT_EQ(length, 16u);
}

TEST(VersionInfo, QueriesThatFail) {
    std::vector<unsigned char> block = VersionInfo(OwnPath());
    ASSERT_FALSE(block.empty());
    // These fail for different reasons: an unknown key, a table not in the block, an unknown Var,
    // a path going below a leaf value, and a path without the leading backslash.
    const wchar_t* paths[] = {L"\\StringFileInfo\\080404b0\\NoSuchValue", L"\\StringFileInfo\\040904b0\\Source",
                              L"\\VarFileInfo\\Nothing", L"\\StringFileInfo\\080404b0\\Source\\Deeper",
                              L"Source"};
    for (const wchar_t* path : paths) {
        // Both outputs are preset to non-zero values, so the checks show that a failed query
        // clears them.
        void* value = reinterpret_cast<void*>(1);
        UINT length = 77;
        EXPECT_FALSE(VerQueryValueW(block.data(), path, &value, &length)) << path;
        EXPECT_EQ(value, nullptr) << path;
        EXPECT_EQ(length, 0u) << path;
    }
    void* value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(nullptr, L"\\", &value, &length));
    EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &value, &length));
    // A buffer smaller than the size reported is refused whole.
    SetLastError(0xdeadbeef);
    // The buffer is one byte short of the size GetFileVersionInfoSizeW reported.
    std::vector<unsigned char> small(block.size() - 1);
    EXPECT_FALSE(GetFileVersionInfoW(OwnPath().c_str(), 0, static_cast<DWORD>(small.size()), small.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(VersionInfo, FilesWithoutVersionResource) {
    // mkstemp replaces the XXXXXX with a unique name and creates the file, so textFile names a
    // real file holding text.
    char textFile[] = "/tmp/version_test_XXXXXX";
    int fd = mkstemp(textFile);
    ASSERT_GE(fd, 0);
    // The string is exactly 18 bytes, leaving out the terminating NUL.
    ASSERT_EQ(write(fd, "not an executable\n", 18), 18);
    close(fd);
    const struct {
        const char* label;
        std::wstring path;
        DWORD error;
    } cases[] = {
        {"executable without resources", Wide(PLAIN_EXE), ERROR_RESOURCE_DATA_NOT_FOUND},
        {"text file", Wide(textFile), ERROR_BAD_FORMAT},
        {"missing file", L"/nonexistent/dir/file.exe", ERROR_FILE_NOT_FOUND},
        {"directory", L"/tmp", ERROR_ACCESS_DENIED},
        {"empty name", L"", ERROR_FILE_NOT_FOUND},
    };
    // Each case must fail the same way in both calls: the size query with 0 and the given error,
    // and the fetch into a 4096-byte buffer with the same error.
    for (const auto& c : cases) {
        DWORD handle = 0xdeadbeef;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(GetFileVersionInfoSizeW(c.path.c_str(), &handle), 0u) << c.label;
        EXPECT_EQ(GetLastError(), c.error) << c.label;
        EXPECT_EQ(handle, 0u) << c.label;
        std::vector<unsigned char> block(4096);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(GetFileVersionInfoW(c.path.c_str(), 0, 4096, block.data())) << c.label;
        EXPECT_EQ(GetLastError(), c.error) << c.label;
    }
    // The temporary file is removed only when the loop has run to the end.
    unlink(textFile);
}

TEST(VersionInfo, TranslationWithTwoPairs) {
    std::vector<unsigned char> block = VersionInfo(Wide(TWO_TRANSLATIONS_EXE));
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // Two pairs of two WORDs make 8 bytes, listed in the order stored.
    ASSERT_EQ(length, 8u);
    const WORD* pairs = static_cast<const WORD*>(value);
    EXPECT_EQ(pairs[0], 0x0409);
    EXPECT_EQ(pairs[1], 0x04B0);
    EXPECT_EQ(pairs[2], 0x0804);
    EXPECT_EQ(pairs[3], 0x04B0);
    // Being listed in Translation does not make a string table exist: only the 080404b0 table is
    // present.
    EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\Source", &value, &length));
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\080404b0\\Source", &value, &length));
    // The length of 16 counts the NUL, so the expected string is built with an explicit length
    // that includes it.
    EXPECT_EQ(std::wstring(static_cast<const WCHAR*>(value), length), std::wstring(L"common_tlupdate", 16));
}

// VerQueryValueW also reads the module's resource data as LoadResource gives it.
TEST(VersionInfo, QueryOnLoadedResource) {
    // This is resource ID 1 of type RT_VERSION in the running module, the same data
    // GetFileVersionInfoW reads from the file.
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(resource, nullptr);
    const void* data = LockResource(LoadResource(nullptr, resource));
    void* value = nullptr;
    UINT length = 0;
    // The pointer from LockResource is passed directly, without first being copied into a
    // GetFileVersionInfoW buffer.
    ASSERT_TRUE(VerQueryValueW(data, L"\\StringFileInfo\\080404b0\\Spr", &value, &length));
    // The Spr text is 29 characters, so the count with the NUL is 30.
    EXPECT_EQ(std::wstring(static_cast<const WCHAR*>(value), length),
              std::wstring(L"spr_tlprod_tl_tlrd_tavlo_t001", 30));
}

TEST(VersionInfo, AStringValueThatIsNotTextIsNotFound) {
    // The caller reads a string value's length as a count of characters: a binary value, or
    // one of no known type, under the string table would be read past its end.
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(resource, nullptr);
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource)));
    // The resource is copied into a writable vector so that the String entry's wType can be
    // patched in place.
    std::vector<unsigned char> copy(data, data + SizeofResource(nullptr, resource));
    // This is the UTF-16 little-endian key Spr with its terminating NUL. The search takes its
    // first occurrence.
    const unsigned char key[] = {'S', 0, 'p', 0, 'r', 0, 0, 0};
    auto at = std::search(copy.begin(), copy.end(), std::begin(key), std::end(key));
    ASSERT_NE(at, copy.end());
    const size_t type = static_cast<size_t>(at - copy.begin()) - 2;  // wType sits just before the key
    // A String header is wLength, wValueLength, wType and then the key, so wType is the two bytes
    // before the key. The three values tried are 0 (binary), 2 and 0x0101.
    for (unsigned char wType : {0, 2, 0x01}) {
        copy[type] = wType;
        // Only the low byte varies for 0 and 2. For 0x01 the high byte is set as well, which gives
        // 0x0101.
        copy[type + 1] = wType == 0x01 ? 0x01 : 0;  // 0x0101: neither text nor binary
        void* value = nullptr;
        UINT length = 0;
        EXPECT_FALSE(VerQueryValueW(copy.data(), L"\\StringFileInfo\\080404b0\\Spr", &value, &length))
            << "wType " << (copy[type] | copy[type + 1] << 8);
        EXPECT_EQ(value, nullptr);
    }
}

}  // namespace
