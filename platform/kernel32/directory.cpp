// CreateDirectoryW and RemoveDirectoryW.
//
// Paths take '/' or '\\' as the separator. A folder made here is private to the user
// (mode 0700), as a folder made in a user's own profile is on Windows, where it takes the
// rights its parent passes on. The layer reads no security descriptor: a call that brings
// one is refused (ERROR_INVALID_PARAMETER) rather than given rights it did not ask for.
// Memory running out (the path's conversion for the OS) fails the call with
// ERROR_NOT_ENOUGH_MEMORY; nothing on disk has changed then.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "kernel32/held_file.h"
#include "kernel32/os_error.h"
#include "kernel32/wide_string.h"

namespace {
BOOL MakeDirectory(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    if (!lpPathName || (lpSecurityAttributes && lpSecurityAttributes->lpSecurityDescriptor)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!lpPathName[0]) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = win32::WidePathToUtf8(lpPathName);
    if (mkdir(path.c_str(), 0700) != 0) {
        const int error = errno;
        if (error == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
        else if (error == ENOENT || error == ENOTDIR) SetLastError(ERROR_PATH_NOT_FOUND);
        else win32::SetLastErrorFromErrno(error, path);
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// Fails with ERROR_ALREADY_EXISTS when anything, a symbolic link included, has the name.
extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    try {
        return MakeDirectory(lpPathName, lpSecurityAttributes);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

namespace {
BOOL RemoveEmptyDirectory(LPCWSTR lpPathName) {
    if (!lpPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!lpPathName[0]) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = win32::WidePathToUtf8(lpPathName);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        win32::SetLastErrorFromErrno(errno, path);
        return FALSE;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (win32::DeleteWouldViolateSharing(path)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (rmdir(path.c_str()) != 0) {
        const int error = errno;
        SetLastError(error == ENOTEMPTY || error == EEXIST ? ERROR_DIR_NOT_EMPTY : win32::ErrorFromErrno(error, path));
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// Removes an empty folder; a symbolic link is not followed (ERROR_DIRECTORY). A folder a
// handle holds without FILE_SHARE_DELETE stays (ERROR_SHARING_VIOLATION).
extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
    try {
        return RemoveEmptyDirectory(lpPathName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
