// errno to Win32 error codes.
#include "kernel32/os_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace win32 {

DWORD ErrorFromErrno(int error, const std::string& path) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    // ENOENT can mean either a missing file or a missing directory above it, and only checking the
    // parent tells which; for example, "/a/b/c" with "/a/b" absent gives ERROR_PATH_NOT_FOUND.
    case ENOENT: {
        if (path.empty()) return ERROR_FILE_NOT_FOUND;
        size_t slash = path.find_last_of('/');
        // With no slash the name is taken as being in the current directory, and "/name" has the
        // root as its parent; both count as a missing file.
        if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
        struct stat info;
        // If the parent cannot be stat'ed or is not a directory, the path is what is missing.
        if (stat(path.substr(0, slash).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
        return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:  // a symbolic link where none may be followed
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ETXTBSY:
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    // Any errno not listed above ends up here.
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

void SetLastErrorFromErrno(int error, const std::string& path) { SetLastError(ErrorFromErrno(error, path)); }

}  // namespace win32
