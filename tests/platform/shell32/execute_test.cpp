// ShellExecuteExW: launch, arguments, process handles and exit codes, failed starts.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kernel32/wide_string.h"

namespace {

// Each test gets a fresh directory from mkdtemp in SetUp, removed with rm -rf in TearDown; the
// programs and the args file all live there.
class Execute : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell32-exec-XXXXXX";
        // A fatal failure in SetUp skips the test body, so no test runs with dir_ empty.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // A program (a shell script) that records its arguments one per line and exits with
    // the code given.
    std::string Program(const std::string& name, const std::string& body, mode_t mode = 0755) {
        // Writing to an existing name overwrites it, which lets tests rebuild package.exe or
        // held.exe; a mode without execute bits, such as 0644, gives a file that cannot run.
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << body;
        chmod(path.c_str(), mode);
        return path;
    }
    // printf '%s\n' writes each argument on its own line unchanged, and the redirect covers the
    // whole loop, so a run with no arguments leaves an empty file instead of the previous run's
    // lines.
    std::string Recorder(int exitCode) {
        return Program("package.exe", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir_ +
                                          "/args'\nexit " + std::to_string(exitCode) + "\n");
    }
    // A missing args file gives an empty list.
    std::vector<std::string> RecordedArguments() {
        std::ifstream in(dir_ + "/args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string dir_;
};

// SEE_MASK_NOCLOSEPROCESS asks for a process handle that the caller must close; lpFile points into
// file, so file must outlive the returned struct.
SHELLEXECUTEINFOW Request(const std::wstring& file, const wchar_t* parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters;
    info.nShow = 0;
    return info;
}

// Runs the program to its end; returns its exit code (0xFFFFFFFF if anything failed).
DWORD RunToEnd(SHELLEXECUTEINFOW& info) {
    // A FALSE return or a missing handle gives 0xFFFFFFFF, a code no caller expects, so the
    // caller's check fails.
    if (!ShellExecuteExW(&info) || !info.hProcess) return 0xFFFFFFFFu;
    // An hInstApp above 32 marks success.
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    // Waiting for the end first makes the exit code read below the final one, not STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0xFFFFFFFFu;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
}

TEST_F(Execute, SilentSwitchArrivesAsExactlyOneArgument) {
    std::wstring file = win32::Utf8ToWide(Recorder(0));
    SHELLEXECUTEINFOW info = Request(file, L"/S");
    EXPECT_EQ(RunToEnd(info), 0u);
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{"/S"});
}

TEST_F(Execute, ParametersAreSplitByTheWindowsRules) {
    std::wstring file = win32::Utf8ToWide(Recorder(0));
    // Traced with the Windows rules: quotes group "a b"; backslashes not before a quote stay, so
    // a\\b keeps both; \" gives a literal quote; in "x\\" the two backslashes become one and the
    // quote closes the argument, giving x\; inside quotes "" gives one quote, giving say "hi".
    // Each run rewrites args, so each case sees only its own arguments.
    struct Case {
        const wchar_t* parameters;
        std::vector<std::string> arguments;
    } cases[] = {
        {L"", {}},
        {L"  /S   /D=x  ", {"/S", "/D=x"}},
        {L"\"a b\" c", {"a b", "c"}},
        {L"a\\\\b \\\"q\\\"", {"a\\\\b", "\"q\""}},
        {L"\"x\\\\\" y", {"x\\", "y"}},
        {L"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {L"热点", {"热点"}},
    };
    for (const Case& c : cases) {
        SHELLEXECUTEINFOW info = Request(file, c.parameters);
        EXPECT_EQ(RunToEnd(info), 0u) << win32::WideToUtf8(c.parameters);
        EXPECT_EQ(RecordedArguments(), c.arguments) << win32::WideToUtf8(c.parameters);
    }
}

TEST_F(Execute, ExitCodesAndStillActive) {
    // Recorder rewrites package.exe for each code, and each must come back unchanged from
    // GetExitCodeProcess.
    for (int code : {0, 1, 7, 255}) {
        std::wstring file = win32::Utf8ToWide(Recorder(code));
        SHELLEXECUTEINFOW info = Request(file, L"/S");
        EXPECT_EQ(RunToEnd(info), static_cast<DWORD>(code)) << code;
    }

    // A program that waits for a file to appear.
    std::string gate = dir_ + "/gate";
    // The waiter polls every 10 ms until the gate file exists, so the test chooses when it ends
    // and can observe it while it runs.
    std::wstring waiter =
        win32::Utf8ToWide(Program("wait.exe", "#!/bin/sh\nwhile [ ! -e '" + gate + "' ]; do sleep 0.01; done\nexit 3\n"));
    SHELLEXECUTEINFOW info = Request(waiter, nullptr);
    ASSERT_TRUE(ShellExecuteExW(&info));
    ASSERT_NE(info.hProcess, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // The gate does not exist yet, so a 30 ms wait must time out.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    std::ofstream(gate) << "";
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "stays signalled";
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_TRUE(CloseHandle(info.hProcess));
    // The last error is preset so the check below shows GetExitCodeProcess itself set
    // ERROR_INVALID_HANDLE for the closed handle.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Execute, AKilledProgramEndsWithANonZeroCode) {
    std::wstring file = win32::Utf8ToWide(Program("sleep.exe", "#!/bin/sh\nexec sleep 60\n"));
    SHELLEXECUTEINFOW info = Request(file, nullptr);
    ASSERT_TRUE(ShellExecuteExW(&info));
    // A zero-timeout wait that times out shows the child still runs before it is killed.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The value from GetProcessId is passed straight to kill as the POSIX pid.
    kill(GetProcessId(info.hProcess), SIGKILL);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // A process ended by a signal reports 128 plus the signal number, as shells do; for SIGKILL
    // (9) that is 137.
    EXPECT_EQ(code, 128u + SIGKILL);
    CloseHandle(info.hProcess);
}

TEST_F(Execute, FilesThatCannotRunFailAtOnce) {
    // Each case pairs the last error with the value left in hInstApp; a directory is refused like
    // a file without execute bits, and an empty name like a missing file.
    struct Case {
        const char* name;
        std::string path;
        DWORD error;
        INT_PTR instApp;
    } cases[] = {
        {"missing", dir_ + "/missing.exe", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {"missing directory", dir_ + "/none/x.exe", ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
        {"not executable", Program("data.exe", "#!/bin/sh\nexit 0\n", 0644), ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED},
        {"not a program", Program("junk.exe", "MZ\x90 this is no program\n"), ERROR_BAD_EXE_FORMAT, ERROR_BAD_FORMAT},
        {"directory", dir_, ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED},
        {"empty name", "", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
    };
    for (const Case& c : cases) {
        std::wstring file = win32::Utf8ToWide(c.path);
        SHELLEXECUTEINFOW info = Request(file, L"/S");
        // hProcess is preset to a nonzero value so the check below shows a failed call clears it.
        info.hProcess = reinterpret_cast<HANDLE>(1);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(ShellExecuteExW(&info)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), c.instApp) << c.name;
        EXPECT_EQ(info.hProcess, nullptr) << c.name;
        // What the installer does next: the wait and the query fail at once.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_FAILED) << c.name;
        DWORD code = 0xFFFFFFFFu;
        EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code)) << c.name;
        // code keeps its preset value, so a failed query writes nothing into it.
        EXPECT_EQ(code, 0xFFFFFFFFu) << c.name;
    }
    SHELLEXECUTEINFOW bad{};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ShellExecuteExW(&bad)) << "cbSize not set";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A program file this process holds open for reading, denying write and delete, is the
// file that runs: a replacement made behind the layer's back (plain rename and write
// calls, as another program would make them) never runs in its place.
TEST_F(Execute, AHeldFileIsTheFileThatRuns) {
    const std::string marker = dir_ + "/replacement-ran";
    const std::string replacementBody = "#!/bin/sh\ntouch '" + marker + "'\nexit 0\n";
    // Only replacementBody touches the marker and the held script exits with 5, so the marker and
    // the exit code tell which file ran.
    struct Case {
        const char* name;
        DWORD share;         // of the holding handle
        const char* change;  // what happens behind the layer's back after the hold
        bool runs;           // the launch succeeds
        DWORD code;          // exit code when it runs
        bool replacementRan;
    } cases[] = {
        {"untouched hold runs the held file", FILE_SHARE_READ, "none", true, 5, false},
        {"renamed over: refused", FILE_SHARE_READ, "rename", false, 0, false},
        {"written in place: refused", FILE_SHARE_READ, "write", false, 0, false},
        {"unlinked: refused", FILE_SHARE_READ, "unlink", false, 0, false},
        {"a hold that shares writing promises nothing", FILE_SHARE_READ | FILE_SHARE_WRITE, "rename", true, 0, true},
    };
    for (const Case& c : cases) {
        // The marker is removed first so a run in an earlier case does not count for this one.
        std::remove(marker.c_str());
        // held.exe is rewritten each round, restoring the original script after a case replaced
        // it.
        const std::string path = Program("held.exe", "#!/bin/sh\nexit 5\n");
        const std::wstring file = win32::Utf8ToWide(path);
        // Without FILE_SHARE_WRITE or FILE_SHARE_DELETE in c.share the hold denies writing and
        // deleting; the last case shares writing and so gives up that promise.
        HANDLE hold = CreateFileW(file.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        ASSERT_NE(hold, INVALID_HANDLE_VALUE) << c.name;
        // File times come from a coarse clock: let it move on before the change.
        usleep(30 * 1000);
        const std::string change = c.change;
        if (change == "rename") {
            const std::string other = Program("other.exe", replacementBody);
            // rename puts a different file at the path, so the path no longer names the held file.
            ASSERT_EQ(0, rename(other.c_str(), path.c_str())) << c.name;
        } else if (change == "write") {
            // Opening with in|out does not truncate, so the same file is overwritten from its
            // start in place.
            std::ofstream(path, std::ios::in | std::ios::out | std::ios::binary) << "#!/bin/sh\ntouch '" << marker
                                                                                  << "'\n";
        } else if (change == "unlink") {
            ASSERT_EQ(0, unlink(path.c_str())) << c.name;
            // After the unlink a new file is made at the old path, so the path names a file other
            // than the held one.
            Program("held.exe", replacementBody);
        }
        SHELLEXECUTEINFOW info = Request(file, L"/S");
        SetLastError(0xdeadbeef);
        const BOOL started = ShellExecuteExW(&info);
        EXPECT_EQ(c.runs, started != FALSE) << c.name;
        if (started && info.hProcess) {
            EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
            DWORD code = 0xFFFFFFFFu;
            EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
            EXPECT_EQ(c.code, code) << c.name;
            CloseHandle(info.hProcess);
        } else if (!started) {
            // A refused launch runs neither file and reports a sharing violation with
            // SE_ERR_SHARE.
            EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError()) << c.name;
            EXPECT_EQ(SE_ERR_SHARE, reinterpret_cast<INT_PTR>(info.hInstApp)) << c.name;
        }
        struct stat info2;
        EXPECT_EQ(c.replacementRan, stat(marker.c_str(), &info2) == 0) << c.name;
        // Closing the hold ends each case, so the next one starts with no hold.
        CloseHandle(hold);
    }
    // Once the hold is gone the path is run as it is.
    std::remove(marker.c_str());
    // The last case renamed the replacement over held.exe, so with no hold left the replacement
    // runs and touches the marker.
    const std::wstring file = win32::Utf8ToWide(dir_ + "/held.exe");
    SHELLEXECUTEINFOW info = Request(file, nullptr);
    EXPECT_EQ(RunToEnd(info), 0u);
    struct stat after;
    EXPECT_EQ(0, stat(marker.c_str(), &after)) << "without a hold the replacement runs";
}

// The masks a careful caller passes are accepted, and the program starts in lpDirectory.
TEST_F(Execute, StartsInTheDirectoryGiven) {
    const std::string folder = dir_ + "/attempt";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    // The script writes pwd into args, so RecordedArguments returns the working directory, which
    // must equal folder.
    std::wstring file = win32::Utf8ToWide(Program("where.exe", "#!/bin/sh\npwd > '" + dir_ + "/args'\n"));
    std::wstring directory = win32::Utf8ToWide(folder);
    SHELLEXECUTEINFOW info = Request(file, L"/S");
    // SEE_MASK_FLAG_NO_UI and SEE_MASK_NOASYNC are added to NOCLOSEPROCESS, and the three together
    // must still give a handle.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpDirectory = directory.c_str();
    EXPECT_EQ(RunToEnd(info), 0u);
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{folder});
}

TEST_F(Execute, NoHandleIsReturnedWithoutNoCloseProcess) {
    std::wstring file = win32::Utf8ToWide(Recorder(0));
    SHELLEXECUTEINFOW info = Request(file, L"/S");
    // SEE_MASK_DEFAULT leaves out NOCLOSEPROCESS, so the launch succeeds but hProcess stays null
    // and the program cannot be waited for here.
    info.fMask = SEE_MASK_DEFAULT;
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
}

}  // namespace
