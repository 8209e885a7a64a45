// ShellExecuteExW when memory runs out: every allocation it makes is made to fail in turn.
// Whatever fails must fail before the child starts: a FALSE with a program already running
// would make the installer offer a reinstall while the first package still runs.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/failing_allocator.h"

namespace {

int allocationsBeforeFailure = 0;  // the n-th allocation from now fails; 0: none

}  // namespace

bool ShouldFailAllocation() { return allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0; }

namespace {

TEST(ExecuteMemory, NothingFailsOnceTheChildRuns) {
    char pattern[] = "/tmp/shell32-memory-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string program = std::string(pattern) + "/package.exe";
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    chmod(program.c_str(), 0755);
    const std::wstring file(program.begin(), program.end());
    int failures = 0;
    for (int n = 1;; ++n) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpFile = file.c_str();
        info.lpParameters = L"/S";
        allocationsBeforeFailure = n;
        const BOOL started = ShellExecuteExW(&info);
        const DWORD error = GetLastError();
        const bool failedAnAllocation = allocationsBeforeFailure == 0;
        allocationsBeforeFailure = 0;
        if (started) {
            ASSERT_NE(nullptr, info.hProcess) << "allocation " << n;
            EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(info.hProcess, INFINITE));
            CloseHandle(info.hProcess);
        } else {
            ++failures;
            EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), error) << "allocation " << n;
            EXPECT_EQ(nullptr, info.hProcess) << "allocation " << n;
            // Every child started with a handle has been waited for and reaped above, so a
            // child left to wait for is one that ran while the call said it had not.
            int status = 0;
            EXPECT_EQ(-1, waitpid(-1, &status, 0)) << "a program ran although allocation " << n << " failed";
            EXPECT_EQ(ECHILD, errno);
        }
        if (!failedAnAllocation) break;
    }
    EXPECT_GT(failures, 0) << "the launch allocates nothing that could fail";
    std::system((std::string("rm -rf '") + pattern + "'").c_str());
}

}  // namespace
