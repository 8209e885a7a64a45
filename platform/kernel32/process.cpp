// Process handles: WaitForSingleObject and GetExitCodeProcess on a child process.
//
// A process is waited for through its pidfd (poll() gives the timeout) and reaped with
// waitpid() once it has ended; the exit code is then kept. A child killed by a signal
// reports 128 + the signal number, the way shells report it. Any number of threads may
// wait on the same process.
#include "kernel32/process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "kernel32/handle.h"

namespace {

class Process : public win32::KernelObject {
public:
    Process() = default;
    ~Process() override {
        if (pidfd_ >= 0) close(pidfd_);
        std::lock_guard<std::mutex> guard(lock_);
        if (!reaped_ && pid_ > 0) win32::ReapInBackground(pid_);
    }

    // Called once, by the thread that made the handle, before the handle is handed out.
    void Start(pid_t pid) {
        std::lock_guard<std::mutex> guard(lock_);
        pid_ = pid;
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    }

    DWORD Wait(DWORD milliseconds) override {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (TryReap()) return WAIT_OBJECT_0;
            int timeout = -1;
            if (milliseconds != INFINITE) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return WAIT_TIMEOUT;
                timeout = static_cast<int>(left.count());
            }
            if (pidfd_ < 0) {
                // No pidfd (very old kernel): fall back to short sleeps.
                usleep(timeout < 0 || timeout > 10 ? 10000 : timeout * 1000);
                continue;
            }
            pollfd item{pidfd_, POLLIN, 0};
            int ready = poll(&item, 1, timeout);
            if (ready < 0 && errno != EINTR) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
        }
    }

    pid_t pid() const { return pid_; }

    DWORD ExitCode() {
        TryReap();
        std::lock_guard<std::mutex> guard(lock_);
        return reaped_ ? exitCode_ : STILL_ACTIVE;
    }

private:
    // True once the process has ended (reaping it if this is the first to notice).
    bool TryReap() {
        std::lock_guard<std::mutex> guard(lock_);
        if (reaped_) return true;
        if (pid_ <= 0) {
            // Never started: there is nothing to wait for (and waitpid must not see -1).
            exitCode_ = 0xFFFFFFFFu;
            reaped_ = true;
            return true;
        }
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid_, &status, WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result == 0) return false;
        if (result < 0) {
            exitCode_ = 0xFFFFFFFFu;  // reaped elsewhere: its code is lost
        } else if (WIFEXITED(status)) {
            exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
        } else {
            exitCode_ = 128u + static_cast<DWORD>(WTERMSIG(status));
        }
        reaped_ = true;
        return true;
    }

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::mutex lock_;
    bool reaped_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

}  // namespace

namespace win32 {

HANDLE AddUnstartedProcessHandle() { return AddHandle(std::make_shared<Process>()); }

void SetStartedProcess(HANDLE process, pid_t pid) {
    // FindHandleAs copies a shared pointer: a count goes up, nothing is allocated.
    if (auto object = FindHandleAs<Process>(process)) object->Start(pid);
}

void ReapInBackground(pid_t pid) {
    int status;
    if (waitpid(pid, &status, WNOHANG) != 0) return;
    try {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child stays a zombie until this process ends, which
        // is better than an exception out of CloseHandle.
    }
}

}  // namespace win32

// STILL_ACTIVE while the process runs, else its exit code.
extern "C" BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto process = win32::FindHandleAs<Process>(hProcess);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpExitCode = process->ExitCode();
    return TRUE;
}

// The process id behind a process handle; 0 with ERROR_INVALID_HANDLE otherwise.
extern "C" DWORD WINAPI GetProcessId(HANDLE hProcess) {
    auto process = win32::FindHandleAs<Process>(hProcess);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(process->pid());
}
