// The installer's own version strings, as the install worker reads them: in this test
// (which carries the program's resources) and in two probe executables, one whose
// Translation array lists two pairs and one without any resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "install/own_version.h"

namespace {

TEST(OwnVersion, ProgramResources) {
    // The stored count includes the terminating NUL, which stays inside the result.
    EXPECT_EQ(ReadOwnSource(), std::wstring(L"common_tlupdate", 16));
    EXPECT_EQ(ReadOwnSource().size(), 16u);
    EXPECT_EQ(ReadOwnSpr(), std::wstring(L"spr_tlprod_tl_tlrd_tavlo_t001", 30));
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_EQ(GetOwnVersionString(L"InternalName", self), std::wstring(L"Quorvane", 9));
    EXPECT_EQ(GetOwnVersionString(L"NoSuchValue", self), L"");
    EXPECT_EQ(GetOwnVersionString(L"", self), L"");
    EXPECT_EQ(GetOwnVersionString(nullptr, self), L"");
    EXPECT_EQ(GetOwnVersionString(L"Source", reinterpret_cast<HMODULE>(0x1234)), L"") << "no module path";
    std::wstring longName(300, L'x');
    EXPECT_EQ(GetOwnVersionString(longName.c_str(), self), L"");
}

std::string RunProbe(const char* path) {
    std::string output;
    FILE* pipe = popen(path, "r");
    if (!pipe) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

// Probe lines: "<name> <length> <UTF-16 code units in hex>".
TEST(OwnVersion, OtherExecutables) {
    const struct {
        const char* label;
        const char* probe;
        const char* expected;
    } cases[] = {
        {"the program's resources", PROBE_PROGRAM,
         "Source 16 0063 006f 006d 006d 006f 006e 005f 0074 006c 0075 0070 0064 0061 0074 0065 0000\n"
         "Spr 30 0073 0070 0072 005f 0074 006c 0070 0072 006f 0064 005f 0074 006c 005f 0074 006c 0072 0064 "
         "005f 0074 0061 0076 006c 006f 005f 0074 0030 0030 0031 0000\n"
         "FileDescription 12 0054 0061 0076 006c 006f 70ed 70b9 5b89 88c5 7a0b 5e8f 0000\n"},
        {"two translation pairs, values only under the second", PROBE_TWO_TRANSLATIONS,
         "Source 0\nSpr 0\nFileDescription 0\n"},
        {"no resources", PROBE_PLAIN, "Source 0\nSpr 0\nFileDescription 0\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunProbe(c.probe), c.expected) << c.label;

    // The program's own path longer than MAX_PATH: the strings are still read (a truncated
    // path would name no file, and the record would go without Spr).
    const char* root = std::getenv("QUORVANE_ROOT");
    std::string dir = std::string(root ? root : "/tmp") + "/own-version-long";
    std::filesystem::remove_all(dir);
    while (dir.size() < 300) dir += "/" + std::string(50, 'd');
    std::filesystem::create_directories(dir);
    const std::string copy = dir + "/Quorvane.exe";
    std::filesystem::copy_file(PROBE_PROGRAM, copy);
    ASSERT_GE(copy.size(), size_t(MAX_PATH));
    EXPECT_EQ(RunProbe(copy.c_str()), cases[0].expected) << "a path of " << copy.size() << " characters";
}

}  // namespace
