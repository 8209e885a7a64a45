// MoveFileExW, including the operations that wait for the next system restart.
//
// Pending operations are kept the durable way Windows keeps them, as a list that the
// system works through once after a restart. The list is the file
// "<layer root>/PendingFileRenameOperations": records of three NUL-terminated UTF-8
// fields, "<boot id>\0<absolute source>\0<absolute destination or empty>\0", appended
// under an exclusive lock and synced to disk. The boot id is the kernel's
// /proc/sys/kernel/random/boot_id at the time of the request. The first process of the
// layer to start after a restart (win32::RunPendingFileOperations, called at start-up)
// carries out every record from an earlier boot, in the order they were made: an empty
// destination deletes the source (a file that is already gone is skipped; a folder is
// removed only when empty, so a folder's record follows those of its files), otherwise the
// source is renamed. Records of the current boot are kept. A later delete of the file leaves
// its record harmless.
#include <windows.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <new>
#include <string>
#include <vector>

#include "kernel32/held_file.h"
#include "kernel32/layer_root.h"
#include "kernel32/os_error.h"
#include "kernel32/pending_operations.h"
#include "kernel32/wide_string.h"

namespace win32 {

std::string PendingOperationsPath() { return LayerRoot() + "/PendingFileRenameOperations"; }

std::string CurrentBootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id.empty() ? "unknown-boot" : id;
}

std::vector<PendingOperation> ReadPendingOperations() {
    std::vector<PendingOperation> operations;
    std::ifstream in(PendingOperationsPath(), std::ios::binary);
    std::string boot, source, destination;
    while (std::getline(in, boot, '\0') && std::getline(in, source, '\0') && std::getline(in, destination, '\0'))
        operations.push_back(PendingOperation{boot, source, destination});
    return operations;
}

void RunPendingFileOperations() {
    std::string path = PendingOperationsPath();
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return;
    }
    std::string bootId = CurrentBootId();
    std::vector<PendingOperation> kept;
    bool ranAny = false;
    for (const PendingOperation& operation : ReadPendingOperations()) {
        if (operation.bootId == bootId) {
            kept.push_back(operation);
            continue;
        }
        ranAny = true;
        if (operation.destination.empty()) {
            struct stat info;
            if (lstat(operation.source.c_str(), &info) == 0) {
                // A folder goes only when it is empty, as on Windows.
                if (S_ISDIR(info.st_mode)) rmdir(operation.source.c_str());
                else unlink(operation.source.c_str());
            }
        } else {
            rename(operation.source.c_str(), operation.destination.c_str());
        }
    }
    if (ranAny) {
        std::string contents;
        for (const PendingOperation& operation : kept) {
            contents += operation.bootId + '\0' + operation.source + '\0' + operation.destination + '\0';
        }
        if (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0) {
            (void)!write(fd, contents.data(), contents.size());
            fsync(fd);
        }
    }
    close(fd);
}

}  // namespace win32

namespace {

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

bool RecordPendingOperation(const std::string& source, const std::string& destination) {
    std::string root = win32::LayerRoot();
    if (!win32::MakeDirectories(root)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string path = win32::PendingOperationsPath();
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);  // only the rights to the list can stop a request
        return false;
    }
    std::string record = win32::CurrentBootId() + '\0' + source + '\0' + destination + '\0';
    bool ok = flock(fd, LOCK_EX) == 0 && write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
              fsync(fd) == 0;
    int error = errno;
    close(fd);
    if (!ok) win32::SetLastErrorFromErrno(error);
    return ok;
}

BOOL MoveOrRecord(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (!lpExistingFileName || !lpExistingFileName[0] ||
        (dwFlags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_DELAY_UNTIL_REBOOT |
                                        MOVEFILE_WRITE_THROUGH))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string source = win32::WidePathToUtf8(lpExistingFileName);
    if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (dwFlags & MOVEFILE_COPY_ALLOWED) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::string destination = lpNewFileName ? AbsolutePath(win32::WidePathToUtf8(lpNewFileName)) : std::string();
        if (lpNewFileName && destination.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return RecordPendingOperation(AbsolutePath(source), destination) ? TRUE : FALSE;
    }
    if (!lpNewFileName || !lpNewFileName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string destination = win32::WidePathToUtf8(lpNewFileName);
    struct stat info;
    if (lstat(source.c_str(), &info) != 0) {
        win32::SetLastErrorFromErrno(errno, source);
        return FALSE;
    }
    // A rename needs delete access to the file, and so does the file it would replace.
    if (win32::DeleteWouldViolateSharing(source) ||
        ((dwFlags & MOVEFILE_REPLACE_EXISTING) && win32::DeleteWouldViolateSharing(destination))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    unsigned int noReplace = (dwFlags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), noReplace) != 0) {
        int error = errno;
        SetLastError(error == EEXIST ? ERROR_ALREADY_EXISTS : win32::ErrorFromErrno(error, destination));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Moves (renames) a file now, or records the move or deletion for the next restart with
// MOVEFILE_DELAY_UNTIL_REBOOT (then lpNewFileName NULL means "delete"). FALSE with
// ERROR_NOT_ENOUGH_MEMORY when memory runs out on the way.
extern "C" BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    try {
        return MoveOrRecord(lpExistingFileName, lpNewFileName, dwFlags);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
