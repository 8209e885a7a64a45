// GetTempPathW: the user's private temporary directory.
//
// The directory is "quorvane-<uid>" inside $TMPDIR (when it is an absolute path to a
// directory), else inside /tmp. It is created with mode 0700 when absent, and must be a
// real directory owned by the user. If another user has taken that name (or put a
// symbolic link there), a fresh private directory is made with mkdtemp instead and kept
// for the rest of the process. The path is returned with its trailing '/'.
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "kernel32/layer_root.h"
#include "kernel32/os_error.h"
#include "kernel32/wide_string.h"

namespace {

std::string TempBase() {
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat info;
    if (tmpdir && tmpdir[0] == '/' && stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode)) {
        std::string base = tmpdir;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        return base;
    }
    return "/tmp";
}

// Set once the preferred name turned out to be taken.
struct Fallback {
    std::mutex lock;
    std::string directory;
};

Fallback& TheFallback() {
    static Fallback* fallback = new Fallback;
    return *fallback;
}

// The private directory, created as needed; empty with errno set on failure.
std::string PrivateTempDirectory() {
    std::string base = TempBase();
    std::string preferred = base + "/quorvane-" + std::to_string(geteuid());
    if (win32::MakePrivateDirectory(preferred)) return preferred;

    Fallback& fallback = TheFallback();
    std::lock_guard<std::mutex> guard(fallback.lock);
    if (!fallback.directory.empty() && win32::MakePrivateDirectory(fallback.directory)) return fallback.directory;
    std::string pattern = preferred + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return std::string();
    fallback.directory = pattern;
    return fallback.directory;
}

}  // namespace

namespace {
DWORD CopyTempPath(DWORD nBufferLength, LPWSTR lpBuffer) {
    if (nBufferLength && !lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string directory = PrivateTempDirectory();
    if (directory.empty()) {
        win32::SetLastErrorFromErrno(errno ? errno : EACCES);
        return 0;
    }
    std::wstring path = win32::Utf8ToWide(directory) + L'/';
    DWORD needed = static_cast<DWORD>(path.size() + 1);
    if (nBufferLength < needed) return needed;
    std::memcpy(lpBuffer, path.c_str(), needed * sizeof(WCHAR));
    return needed - 1;
}
}  // namespace

// Returns the length written (without the NUL); when the buffer is too small, the size
// needed including the NUL, and the buffer is left alone; 0 on failure with the error set.
// Memory running out fails the call with ERROR_NOT_ENOUGH_MEMORY.
extern "C" DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    try {
        return CopyTempPath(nBufferLength, lpBuffer);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
