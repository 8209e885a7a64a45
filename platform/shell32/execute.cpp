// ShellExecuteExW: runs a program file with its parameters.
//
// lpFile names the program: a path (with '/' or '\\'), or a bare name looked up in the
// working directory and then in $PATH. lpParameters is split into arguments by the
// Windows command-line rules (as CommandLineToArgvW does), so "/S" gives exactly one
// argument "/S"; argv[0] is the program path. Verbs: none, "open" and "runas" run the
// program (there is no elevation to ask for); other verbs have no association here.
//
// The start is checked synchronously: the child reports a failing exec through a
// close-on-exec pipe, so a missing file, a file that is not a program or one that may not
// be run fails at once with FALSE, the documented error and an SE_ERR_* in hInstApp.
// The child inherits no descriptors of this process beyond stdin, stdout and stderr, and
// starts in lpDirectory when one is given. Everything that can fail in this process (the
// process object and its handle included) happens before the child starts. No message box
// is ever shown here, so SEE_MASK_FLAG_NO_UI changes nothing, and every launch completes
// before the call returns, which is what SEE_MASK_NOASYNC asks for.
//
// A program file that this process holds open for reading while denying others write
// and delete access is run through that held descriptor, so the file that starts is the
// file the caller checked even if something outside the layer renamed another file over
// the path; if the held file itself was touched since it was opened, the launch is
// refused with ERROR_SHARING_VIOLATION (see kernel32/held_file.h).
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kernel32/held_file.h"
#include "kernel32/os_error.h"
#include "kernel32/process.h"
#include "kernel32/wide_string.h"

extern char** environ;

namespace {

// Windows command-line splitting: white space separates arguments outside quotes;
// 2n backslashes before a quote give n backslashes and the quote toggles quoting;
// 2n+1 give n backslashes and a literal quote; other backslashes are literal; inside
// quotes, a doubled quote is a literal quote.
std::vector<std::wstring> SplitParameters(const std::wstring& text) {
    std::vector<std::wstring> arguments;
    size_t i = 0, n = text.size();
    for (;;) {
        while (i < n && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\n' || text[i] == L'\r')) ++i;
        if (i >= n) break;
        std::wstring argument;
        bool quoted = false;
        while (i < n) {
            wchar_t c = text[i];
            if (!quoted && (c == L' ' || c == L'\t' || c == L'\n' || c == L'\r')) break;
            if (c == L'\\') {
                size_t backslashes = 0;
                while (i < n && text[i] == L'\\') ++backslashes, ++i;
                if (i < n && text[i] == L'"') {
                    argument.append(backslashes / 2, L'\\');
                    if (backslashes % 2) {
                        argument.push_back(L'"');
                        ++i;
                    }
                } else {
                    argument.append(backslashes, L'\\');
                }
                continue;
            }
            if (c == L'"') {
                if (quoted && i + 1 < n && text[i + 1] == L'"') {
                    argument.push_back(L'"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument.push_back(c);
            ++i;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// The program's path, or empty with the error set.
std::string FindProgram(const std::string& file, const std::string& directory) {
    if (file.find('/') != std::string::npos) {
        if (file[0] == '/' || directory.empty()) return file;
        return directory + "/" + file;
    }
    std::vector<std::string> candidates;
    candidates.push_back((directory.empty() ? std::string(".") : directory) + "/" + file);
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) candidates.push_back(list.substr(start, end - start) + "/" + file);
        start = end + 1;
    }
    for (const std::string& candidate : candidates) {
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    return candidates.front();  // the exec then reports it missing
}

INT_PTR ShellErrorOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
        return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
        return SE_ERR_ACCESSDENIED;
    case ERROR_BAD_EXE_FORMAT:
        return ERROR_BAD_FORMAT;  // ShellExecute reports a bad image as 11
    case ERROR_SHARING_VIOLATION:
        return SE_ERR_SHARE;
    case ERROR_NOT_ENOUGH_MEMORY:
        return SE_ERR_OOM;
    case ERROR_NO_ASSOCIATION:
        return SE_ERR_NOASSOC;
    default:
        return SE_ERR_ACCESSDENIED;
    }
}

BOOL Fail(SHELLEXECUTEINFOW* info, DWORD error) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(ShellErrorOf(error));
    info->hProcess = nullptr;
    SetLastError(error);
    return FALSE;
}

DWORD ExecError(int error) {
    switch (error) {
    case ENOEXEC:
    case ELIBBAD:
    case EISDIR:
        return ERROR_BAD_EXE_FORMAT;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    default:
        return win32::ErrorFromErrno(error);
    }
}

// A held program file to run through its descriptor (fd < 0: run by path).
struct HeldProgram {
    win32::HeldImage image;
    bool script = false;  // "#!": the interpreter reopens it through /dev/fd, so it must stay open
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(int errorPipe, const char* directory, const char* program, char* const* argv,
                           const HeldProgram& held) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    // Nothing of this process (lock files, sockets, the display connection) goes along.
    if (syscall(SYS_close_range, 3u, ~0u, 4u /*CLOSE_RANGE_CLOEXEC*/) != 0) {
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != errorPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    int error = 0;
    if (directory && chdir(directory) != 0) {
        error = errno == ENOENT ? ENOTDIR : errno;
    } else if (held.image.fd >= 0) {
        // Asked again here, as late as can be: from the exec on, the kernel itself refuses
        // writers (ETXTBSY).
        if (held.script) fcntl(held.image.fd, F_SETFD, 0);
        if (!win32::HeldImageUntouched(held.image)) {
            error = ETXTBSY;
        } else {
            syscall(SYS_execveat, held.image.fd, "", argv, environ, AT_EMPTY_PATH);
            error = errno;
        }
    } else {
        execve(program, argv, environ);
        error = errno;
    }
    (void)!write(errorPipe, &error, sizeof error);
    _exit(127);
}

BOOL Execute(SHELLEXECUTEINFOW* pExecInfo) {
    pExecInfo->hProcess = nullptr;
    if (!pExecInfo->lpFile || !pExecInfo->lpFile[0]) return Fail(pExecInfo, ERROR_FILE_NOT_FOUND);
    if (pExecInfo->lpVerb && pExecInfo->lpVerb[0] && lstrcmpiW(pExecInfo->lpVerb, L"open") != 0 &&
        lstrcmpiW(pExecInfo->lpVerb, L"runas") != 0)
        return Fail(pExecInfo, ERROR_NO_ASSOCIATION);

    std::string directory = pExecInfo->lpDirectory ? win32::WidePathToUtf8(pExecInfo->lpDirectory) : std::string();
    std::string program = FindProgram(win32::WidePathToUtf8(pExecInfo->lpFile), directory);
    struct stat info;
    if (stat(program.c_str(), &info) != 0) return Fail(pExecInfo, win32::ErrorFromErrno(errno, program));
    if (S_ISDIR(info.st_mode)) return Fail(pExecInfo, ERROR_ACCESS_DENIED);

    std::vector<std::string> arguments{program};
    if (pExecInfo->lpParameters) {
        for (const std::wstring& argument : SplitParameters(pExecInfo->lpParameters))
            arguments.push_back(win32::WideToUtf8(argument));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Nothing below allocates until the held image is closed again.
    HeldProgram held;
    if (win32::FindHeldImage(program, &held.image)) {
        char start[2] = {};
        held.script = pread(held.image.fd, start, 2, 0) == 2 && start[0] == '#' && start[1] == '!';
        if (!win32::HeldImageUntouched(held.image)) {
            close(held.image.fd);
            return Fail(pExecInfo, ERROR_SHARING_VIOLATION);
        }
    }

    // The process object and its handle exist before the child does: once the child runs,
    // nothing can fail any more, so a started package is never reported as not started.
    HANDLE process;
    try {
        process = win32::AddUnstartedProcessHandle();
    } catch (const std::bad_alloc&) {
        if (held.image.fd >= 0) close(held.image.fd);
        throw;
    }
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        if (held.image.fd >= 0) close(held.image.fd);
        CloseHandle(process);
        return Fail(pExecInfo, ERROR_NOT_ENOUGH_MEMORY);
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        if (held.image.fd >= 0) close(held.image.fd);
        CloseHandle(process);
        return Fail(pExecInfo, ERROR_NOT_ENOUGH_MEMORY);
    }
    if (pid == 0)
        RunChild(errorPipe[1], directory.empty() ? nullptr : directory.c_str(), program.c_str(), argv.data(), held);
    close(errorPipe[1]);
    if (held.image.fd >= 0) close(held.image.fd);

    // The pipe closes without data when the exec succeeded.
    int childError = 0;
    ssize_t got;
    do {
        got = read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        // The failed child ends at once: wait for it here, so that nothing it inherited
        // (the caller's open files, and with them their sharing) outlives this call.
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        CloseHandle(process);
        return Fail(pExecInfo, ExecError(childError));
    }
    win32::SetStartedProcess(process, pid);
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // > 32: success
    if (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) {
        pExecInfo->hProcess = process;
    } else {
        CloseHandle(process);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

// TRUE once the program runs; with SEE_MASK_NOCLOSEPROCESS hProcess is a process handle
// to wait on and close. FALSE with the error set, hInstApp an SE_ERR_* value, hProcess NULL
// (ERROR_NOT_ENOUGH_MEMORY when memory runs out on the way).
extern "C" BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
    if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        return Execute(pExecInfo);
    } catch (const std::bad_alloc&) {
        return Fail(pExecInfo, ERROR_NOT_ENOUGH_MEMORY);
    }
}
