// The program's resource table as built, read back through the layer: every resource by
// type, id and language, byte for byte against the files quorvane.rc names; the module
// calls; and the icons through LoadIconW.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/icon_choice.h"
#include "user32/icon_internal.h"

namespace {

// LANGIDs: 0x0804 is Chinese (PRC) and 0x0409 is English (US). The tests below expect the manifest
// in English US and the other resources in Chinese PRC.
const WORD kChinesePrc = 0x0804;
const WORD kEnglishUs = 0x0409;

// Paths are relative to the resources directory the build defines. A missing file yields an empty
// string, which the callers assert against.
std::string ReadSourceFile(const std::string& name) {
    std::ifstream in(std::string(QUORVANE_RESOURCES_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A null lock yields an empty string, so comparisons fail instead of crashing.
std::string ResourceBytes(HRSRC resource) {
    DWORD size = SizeofResource(nullptr, resource);
    const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
    return data ? std::string(data, size) : std::string();
}

// Each char is widened through unsigned char so bytes above 0x7F do not sign-extend. For example,
// bytes 34 12 read as 0x1234.
uint16_t Read16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// Reads the low WORD first.
uint32_t Read32(const std::string& s, size_t at) {
    return Read16(s, at) | (static_cast<uint32_t>(Read16(s, at + 2)) << 16);
}

TEST(ResourceTable, EverySkinImageIsTheCommittedPngInChinesePrc) {
    for (int id : {111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 125}) {
        SCOPED_TRACE("PNG " + std::to_string(id));
        HRSRC resource = FindResourceExW(nullptr, L"PNG", MAKEINTRESOURCEW(id), kChinesePrc);
        ASSERT_NE(resource, nullptr);
        // The lower-case type name must reach the same handle, so type-name matching ignores case.
        EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"png"), resource);
        std::string expected = ReadSourceFile("png/" + std::to_string(id) + ".png");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(SizeofResource(nullptr, resource), expected.size());
        // Compared with == inside EXPECT_TRUE, so a mismatch does not print both images in full.
        EXPECT_TRUE(ResourceBytes(resource) == expected);
    }
}

// The icon files as windres splits them: each image its own RT_ICON, the group pointing at
// them with the directory entry of the .ico file (offset replaced by the image id).
TEST(ResourceTable, IconGroupsMatchTheIconFiles) {
    const struct {
        int group;
        const char* file;
        std::vector<int> sizes;
    } cases[] = {{123, "quorvane.ico", {256, 48, 32, 16}}, {124, "tray.ico", {16, 20, 24, 32}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HRSRC group = FindResourceExW(nullptr, RT_GROUP_ICON, MAKEINTRESOURCEW(c.group), kChinesePrc);
        ASSERT_NE(group, nullptr);
        std::string dir = ResourceBytes(group);
        std::string ico = ReadSourceFile(c.file);
        // A group directory has a 6-byte header and 14-byte entries, while .ico directory entries
        // are 16 bytes. Four images therefore give 6 + 56 = 62 bytes.
        ASSERT_EQ(dir.size(), 6 + 14 * c.sizes.size());
        // Type 1 marks an icon directory.
        EXPECT_EQ(Read16(dir, 2), 1);
        ASSERT_EQ(Read16(dir, 4), c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // `e` indexes the group entry and `f` the matching .ico entry; both directories start
            // after a 6-byte header.
            size_t e = 6 + 14 * i;
            size_t f = 6 + 16 * i;
            // The width is one byte, so 256 is stored as 0, which is why the expected value is
            // taken modulo 256.
            EXPECT_EQ(static_cast<unsigned char>(dir[e]), c.sizes[i] % 256) << "image " << i;
            EXPECT_EQ(Read16(dir, e + 6), 32) << "bit count of image " << i;
            // At offset 12 the group entry holds the RT_ICON id, where the .ico entry held a
            // four-byte file offset.
            HRSRC image = FindResourceExW(nullptr, RT_ICON, MAKEINTRESOURCEW(Read16(dir, e + 12)), kChinesePrc);
            ASSERT_NE(image, nullptr);
            std::string bytes = ResourceBytes(image);
            EXPECT_EQ(bytes.size(), Read32(dir, e + 8));
            // In the .ico entry the image size is at 8 and its file offset at 12; the slice they
            // give must equal the RT_ICON bytes.
            EXPECT_TRUE(bytes == ico.substr(Read32(ico, f + 12), Read32(ico, f + 8))) << "image " << i;
            // The large image is PNG-compressed, the others are DIBs.
            EXPECT_EQ(bytes.compare(1, 3, "PNG") == 0, c.sizes[i] == 256) << "image " << i;
        }
    }
}

TEST(ResourceTable, ManifestIsUtf8WithBomInEnglishUs) {
    HRSRC manifest = FindResourceExW(nullptr, RT_MANIFEST, MAKEINTRESOURCEW(1), kEnglishUs);
    ASSERT_NE(manifest, nullptr);
    std::string text = ResourceBytes(manifest);
    EXPECT_TRUE(text == ReadSourceFile("quorvane.manifest"));
    // The text must start with the UTF-8 byte order mark EF BB BF.
    EXPECT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);
    for (const char* needle : {"urn:schemas-microsoft-com:asm.v3", "level=\"requireAdministrator\"", "uiAccess=\"false\"",
                               "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                               "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"}) {
        EXPECT_NE(text.find(needle), std::string::npos) << needle;
    }
    SetLastError(0xdeadbeef);
    // The manifest exists only in English US. Asking for Chinese PRC therefore fails with a
    // language error rather than a name error.
    EXPECT_EQ(FindResourceExW(nullptr, RT_MANIFEST, MAKEINTRESOURCEW(1), kChinesePrc), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

TEST(ResourceTable, VersionResourceIsPresentInChinesePrc) {
    HRSRC version = FindResourceExW(nullptr, RT_VERSION, MAKEINTRESOURCEW(1), kChinesePrc);
    ASSERT_NE(version, nullptr);
    std::string bytes = ResourceBytes(version);
    // The minimum size covers a 6-byte header, the key as 32 bytes of UTF-16 and the 52-byte fixed
    // info.
    ASSERT_GE(bytes.size(), 6u + 32u + 52u);
    // The first WORD is the total length and must cover the whole resource.
    EXPECT_EQ(Read16(bytes, 0), bytes.size());
    EXPECT_EQ(Read16(bytes, 2), 52);                              // VS_FIXEDFILEINFO
    // The 6-byte header plus the 32-byte key ends at 38, which is padded to 40. The fixed info
    // starts there, with its signature first.
    EXPECT_EQ(Read32(bytes, 40), 0xFEEF04BDu);                   // its signature, after the key
}

TEST(FindResource, LookupRulesAndErrors) {
    const struct {
        const char* label;
        LPCWSTR type;
        LPCWSTR name;
        DWORD error;  // 0: found
    } cases[] = {
        {"upper-case type name", L"PNG", MAKEINTRESOURCEW(119), 0},
        {"lower-case type name", L"png", MAKEINTRESOURCEW(119), 0},
        {"mixed-case type name", L"pNg", MAKEINTRESOURCEW(125), 0},
        {"name as #id", L"png", L"#119", 0},
        {"type as #id", L"#16", MAKEINTRESOURCEW(1), 0},
        {"missing id", L"png", MAKEINTRESOURCEW(121), ERROR_RESOURCE_NAME_NOT_FOUND},
        {"missing string name", L"png", L"BANNER", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"missing type", L"GIF", MAKEINTRESOURCEW(119), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"ordinal type is not the string", RT_RCDATA, MAKEINTRESOURCEW(119), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"#id that is too large is a name", L"png", L"#99999", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // The sentinel shows that a successful lookup leaves the last error untouched and a failed
        // one sets it.
        SetLastError(0xdeadbeef);
        HRSRC found = FindResourceW(nullptr, c.name, c.type);
        if (c.error == 0) {
            EXPECT_NE(found, nullptr) << c.label;
            EXPECT_EQ(GetLastError(), 0xdeadbeefu) << c.label;
        } else {
            EXPECT_EQ(found, nullptr) << c.label;
            EXPECT_EQ(GetLastError(), c.error) << c.label;
        }
    }
    // The module handle of the executable finds the same resource as NULL does.
    EXPECT_EQ(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(119), L"png"),
              FindResourceW(nullptr, MAKEINTRESOURCEW(119), L"png"));
    // Neutral asks of FindResourceExW behave as FindResourceW; a primary language alone matches.
    EXPECT_NE(FindResourceExW(nullptr, L"png", MAKEINTRESOURCEW(119), 0), nullptr);
    EXPECT_NE(FindResourceExW(nullptr, L"png", MAKEINTRESOURCEW(119), 0x0004), nullptr);
    SetLastError(0xdeadbeef);
    // English US has a different primary language from Chinese PRC, so this ask fails with a
    // language error.
    EXPECT_EQ(FindResourceExW(nullptr, L"png", MAKEINTRESOURCEW(119), kEnglishUs), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
}

TEST(FindResource, ForeignHandlesAreRefused) {
    // A handle that is not the executable's must be refused with ERROR_RESOURCE_DATA_NOT_FOUND.
    HMODULE bogus = reinterpret_cast<HMODULE>(0x1234);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FindResourceW(bogus, MAKEINTRESOURCEW(119), L"png"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    HRSRC made_up = reinterpret_cast<HRSRC>(0x5678);
    // Made-up handles give zero or null rather than crashing.
    EXPECT_EQ(SizeofResource(nullptr, made_up), 0u);
    EXPECT_EQ(LoadResource(nullptr, made_up), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    HRSRC real = FindResourceW(nullptr, MAKEINTRESOURCEW(119), L"png");
    EXPECT_EQ(SizeofResource(bogus, real), 0u);
    // FreeResource reports FALSE, and the next line shows the resource stays loadable afterwards.
    EXPECT_EQ(FreeResource(LoadResource(nullptr, real)), FALSE);
    EXPECT_NE(LockResource(LoadResource(nullptr, real)), nullptr);  // still usable
}

TEST(Module, HandleAndFileName) {
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), self);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetModuleHandleW(L"no_such_module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    EXPECT_EQ(path[length], 0);
    std::wstring full(path, length);
    // The file name after the last '/' must be the test binary's name.
    EXPECT_EQ(full.substr(full.rfind(L'/') + 1), L"resources_table_test");
    EXPECT_EQ(GetModuleHandleW(L"resources_table_test"), self);
    // Module names match without regard to case, and a ".exe" suffix is accepted.
    EXPECT_EQ(GetModuleHandleW(L"RESOURCES_TABLE_TEST.exe"), self);
    EXPECT_EQ(GetModuleFileNameW(self, path, MAX_PATH), length);

    // Too small a buffer: truncated to nSize characters including the NUL, return nSize.
    const struct {
        DWORD size;
        DWORD result;
        DWORD error;
    } cases[] = {{length + 1, length, 0xdeadbeef}, {length, length, ERROR_INSUFFICIENT_BUFFER},
                 {5, 5, ERROR_INSUFFICIENT_BUFFER}, {1, 1, ERROR_INSUFFICIENT_BUFFER}, {0, 0, ERROR_INSUFFICIENT_BUFFER}};
    // Worked cases: with nSize = length + 1 the full path fits, the result is `length` and the
    // last error is untouched. With nSize = length the path is cut to length - 1 characters plus a
    // NUL, and the result is nSize with ERROR_INSUFFICIENT_BUFFER. With nSize 0 nothing is written
    // and the result is 0.
    for (const auto& c : cases) {
        // One extra '#' slot after nSize detects any write past the given size.
        std::vector<WCHAR> buffer(c.size + 1, L'#');
        SetLastError(0xdeadbeef);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result) << "nSize " << c.size;
        EXPECT_EQ(GetLastError(), c.error) << "nSize " << c.size;
        if (c.size > 0) {
            // For example, nSize 5 copies four characters and puts the NUL at index 4.
            DWORD copied = std::min(c.size - 1, length);
            EXPECT_EQ(std::wstring(buffer.data(), copied), full.substr(0, copied)) << "nSize " << c.size;
            EXPECT_EQ(buffer[copied], 0) << "nSize " << c.size;
        }
        EXPECT_EQ(buffer[c.size], L'#') << "wrote past nSize " << c.size;
    }
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), path, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(LoadIcon, GroupsDecodeToStraightArgb) {
    HMODULE self = GetModuleHandleW(nullptr);
    HICON window = LoadIconW(self, MAKEINTRESOURCEW(123));
    ASSERT_NE(window, nullptr);
    // A second load must return the same handle rather than a new icon.
    EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(123)), window);  // shared
    const std::vector<display::IconImage>* images = win32::IconImages(window);
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->size(), 4u);
    const int sizes[] = {256, 48, 32, 16};
    for (size_t i = 0; i < 4; ++i) {
        const display::IconImage& image = (*images)[i];
        SCOPED_TRACE("image " + std::to_string(sizes[i]));
        ASSERT_EQ(image.width, sizes[i]);
        ASSERT_EQ(image.height, sizes[i]);
        ASSERT_EQ(image.argb.size(), static_cast<size_t>(sizes[i] * sizes[i]));
        int n = sizes[i];
        // Transparent corner, opaque tile in the middle of the top half (the mark's background).
        if (n > 16) {
            EXPECT_EQ(image.argb[0] >> 24, 0u);
        }
        // Samples row n/5 at the middle column. For n = 48 that is row 9, column 24, index 9 * 48
        // + 24 = 456.
        uint32_t tile = image.argb[static_cast<size_t>(n / 5) * n + n / 2];
        EXPECT_EQ(tile >> 24, 0xFFu);
        // Blue is the low byte and red is bits 16 to 23.
        EXPECT_GT(tile & 0xFF, (tile >> 16) & 0xFF) << "the tile is blue";
    }
    // The same picture at every size: the centre pixel of the 48 and 32 images agree in colour.
    HICON tray = LoadIconW(self, MAKEINTRESOURCEW(124));
    ASSERT_NE(tray, nullptr);
    ASSERT_NE(win32::IconImages(tray), nullptr);
    ASSERT_EQ(win32::IconImages(tray)->size(), 4u);
    // The tray group's first image is 16 pixels and its last is 32. They must match the window
    // group's last (16) and third (32) images pixel for pixel.
    EXPECT_EQ(win32::IconImages(tray)->front().argb, (*images)[3].argb) << "tray icon at 16 = 16 x 16 window icon";
    EXPECT_EQ((*win32::IconImages(tray))[3].argb, (*images)[2].argb) << "tray icon at 32 = 32 x 32 window icon";

    EXPECT_TRUE(DestroyIcon(tray));
    // Destroying a shared icon reports success, but its images remain readable.
    EXPECT_NE(win32::IconImages(tray), nullptr) << "shared icons stay alive";

    SetLastError(0xdeadbeef);
    // Id 125 exists only as a PNG resource, so as an icon group its name is not found.
    EXPECT_EQ(LoadIconW(self, MAKEINTRESOURCEW(125)), nullptr) << "a PNG is no icon group";
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    SetLastError(0xdeadbeef);
    // A handle that was never an icon fails with ERROR_INVALID_CURSOR_HANDLE.
    EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(0x4321)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
    EXPECT_EQ(win32::IconImages(nullptr), nullptr);

    // A null module reaches the system icons. The last check shows it does not reach the
    // executable's groups.
    HICON application = LoadIconW(nullptr, IDI_APPLICATION);
    ASSERT_NE(application, nullptr);
    ASSERT_NE(win32::IconImages(application), nullptr);
    EXPECT_FALSE(win32::IconImages(application)->empty());
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(123)), nullptr);
}

// A notification area shows the tray icon's image nearest to its own icon size, so a
// 24-pixel tray gets the 24-pixel image rather than a blurred 16-pixel one.
TEST(LoadIcon, TheTrayShowsTheImageNearestToItsSize) {
    HICON tray = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(124));
    ASSERT_NE(tray, nullptr);
    const std::vector<display::IconImage>& images = *win32::IconImages(tray);
    const struct {
        int traySize;
        int expected;
    } cases[] = {{16, 16}, {18, 20}, {22, 24}, {24, 24}, {28, 32}, {32, 32}, {48, 32}, {8, 16}};
    for (const auto& c : cases) {
        const display::IconImage* chosen = display::NearestIconImage(images, c.traySize);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->width, c.expected) << "tray of " << c.traySize;
        EXPECT_EQ(chosen->height, c.expected) << "tray of " << c.traySize;
    }
    // An empty image list yields null.
    EXPECT_EQ(display::NearestIconImage({}, 24), nullptr);
}

}  // namespace
