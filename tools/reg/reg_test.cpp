// The reg tool against the registry store: what it prints and its exit codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The outcome of one run of the tool, as the tests compare it.
struct Result {
    int exitCode;
    std::string output;  // stdout and stderr together
};

// Runs the tool through the shell with stderr merged into stdout. Callers single-quote key
// arguments so that the shell keeps their backslashes.
Result RunReg(const std::string& arguments) {
    std::string command = std::string(REG_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Result result{-1, ""};
    // If the pipe cannot be opened, the exit code stays at -1.
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    // A child that did not exit normally reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Ends with a newline because Fail appends one to the message.
const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.\n";

TEST(RegTool, QueryShowsTheInstallationRecordLikeWindows) {
    HKEY key = nullptr;
    // Seeds the key through the registry API directly, so the query is checked against data the
    // tool did not write.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\norvex\\TavloUpdate\\", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t source[] = L"common_tlupdate";
    const wchar_t spr[] = L"热点";
    // The sizes include the terminating NUL, as the tool itself stores strings.
    RegSetValueExW(key, L"Source", 0, REG_SZ, reinterpret_cast<const BYTE*>(source), sizeof source);
    RegSetValueExW(key, L"Spr", 0, REG_SZ, reinterpret_cast<const BYTE*>(spr), sizeof spr);
    RegCloseKey(key);

    Result result = RunReg("query 'HKLM\\SOFTWARE\\norvex\\TavloUpdate'");
    EXPECT_EQ(result.exitCode, 0);
    // Values are expected in the order they were created.
    EXPECT_EQ(result.output,
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\norvex\\TavloUpdate\n"
              "    Source    REG_SZ    common_tlupdate\n"
              "    Spr    REG_SZ    热点\n\n");

    // Different case and a trailing backslash must still find the key; the header echoes the path
    // as typed, while the value shows its stored spelling.
    result = RunReg("query 'HKEY_LOCAL_MACHINE\\software\\NORVEX\\TavloUpdate\\' /v spr");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "\nHKEY_LOCAL_MACHINE\\software\\NORVEX\\TavloUpdate\n    Spr    REG_SZ    热点\n\n");
}

TEST(RegTool, MissingKeysAndValuesAreErrors) {
    for (const char* arguments : {"query 'HKLM\\SOFTWARE\\NoSuchKey'", "query 'HKLM\\SOFTWARE' /v NoSuchValue"}) {
        Result result = RunReg(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output, kNotFound) << arguments;
    }
    HKEY key = nullptr;
    // Checks that the failed query above did not leave the key behind.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NoSuchKey", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
        << "a query never creates the key";
    // An unknown command fails even though its key parses.
    EXPECT_EQ(RunReg("frobnicate 'HKLM\\X'").exitCode, 1);
    // A root other than the two supported ones is refused.
    EXPECT_EQ(RunReg("query 'HKCR\\X'").exitCode, 1);
}

TEST(RegTool, AddAndDelete) {
    struct Case {
        const char* add;
        const char* shown;
    } cases[] = {
        {"/v Text /t REG_SZ /d \"two words\" /f", "    Text    REG_SZ    two words\n"},
        {"/v Count /t REG_DWORD /d 0x1F /f", "    Count    REG_DWORD    0x1f\n"},
        {"/v Bytes /t REG_BINARY /d 00FF10 /f", "    Bytes    REG_BINARY    00FF10\n"},
        {"/v List /t REG_MULTI_SZ /d 'a\\0b' /f", "    List    REG_MULTI_SZ    a\\0b\n"},
        {"/ve /d dflt /f", "    (Default)    REG_SZ    dflt\n"},
    };
    // Each case adds one value and then searches the full key listing for its line, so earlier
    // values may still be present.
    for (const Case& c : cases) {
        Result added = RunReg(std::string("add 'HKLM\\SOFTWARE\\RegTool' ") + c.add);
        EXPECT_EQ(added.exitCode, 0) << c.add << ": " << added.output;
        Result shown = RunReg("query 'HKLM\\SOFTWARE\\RegTool'");
        EXPECT_NE(shown.output.find(c.shown), std::string::npos) << c.add << " gave:\n" << shown.output;
    }
    // Text that is not a number is refused for REG_DWORD and exits with 1.
    EXPECT_EQ(RunReg("add 'HKLM\\SOFTWARE\\RegTool' /v Bad /t REG_DWORD /d nope /f").exitCode, 1);
    EXPECT_EQ(RunReg("delete 'HKLM\\SOFTWARE\\RegTool' /v Text /f").exitCode, 0);
    // After the value is deleted, querying it fails.
    EXPECT_EQ(RunReg("query 'HKLM\\SOFTWARE\\RegTool' /v Text").exitCode, 1);
    EXPECT_EQ(RunReg("delete 'HKLM\\SOFTWARE\\RegTool' /f").exitCode, 0);
    // Deleting the key removes the whole tree, so a later query reports not found.
    EXPECT_EQ(RunReg("query 'HKLM\\SOFTWARE\\RegTool'").output, kNotFound);
}

}  // namespace
