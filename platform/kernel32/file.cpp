// Files: CreateFileW, ReadFile, WriteFile, GetFileInformationByHandle, GetFileAttributesW,
// DeleteFileW.
//
// Paths take '/' or '\\' as the separator. A file is never opened through a symbolic
// link: a link as the last component is refused with ERROR_ACCESS_DENIED. Only regular
// files are opened (a FIFO or device could block or never end), and directories when
// FILE_FLAG_BACKUP_SEMANTICS asks for one, as on Windows: such a handle reads nothing, but
// holds the directory, and without FILE_SHARE_DELETE keeps it from being renamed or
// removed (by this process, and by other processes of the layer).
//
// Sharing. Within the process the Windows rules hold in full: an open fails with
// ERROR_SHARING_VIOLATION when its access is not allowed by the share mode of a handle
// already open on the same file, or when its share mode does not allow the access of one.
// Across processes the layer uses flock(): a handle opened with share mode 0 holds an
// exclusive lock, any other handle a shared lock, so that "no sharing" keeps every other
// process of the layer out while the file is open (and no exclusive open succeeds while
// any other handle is open). A readable handle opened without FILE_SHARE_DELETE also holds
// a shared lock on a byte far past the end, which another process's DeleteFileW finds,
// so that it fails with ERROR_SHARING_VIOLATION as on Windows. These locks are advisory: programs outside the layer are
// not stopped; for the one case where that matters, a launch of a file this process holds
// against writers, see held_file.h.
#include <windows.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <new>
#include <string>

#include "kernel32/handle.h"
#include "kernel32/held_file.h"
#include "kernel32/os_error.h"
#include "kernel32/wide_string.h"

namespace {

constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | 0x0001 /*FILE_READ_DATA*/;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | 0x0002 /*FILE_WRITE_DATA*/ | 0x0004 /*FILE_APPEND_DATA*/;
constexpr DWORD kDeleteAccess = 0x00010000 /*DELETE*/ | GENERIC_ALL;
constexpr DWORD kFlagWriteThrough = 0x80000000;
constexpr DWORD kFlagOverlapped = 0x40000000;
constexpr DWORD kFlagDeleteOnClose = 0x04000000;
constexpr DWORD kFlagBackupSemantics = 0x02000000;

struct OpenRecord {
    dev_t device;
    ino_t inode;
    DWORD access;
    DWORD share;
    std::string path;    // as opened, for a launch of the held file
    int fd;
    struct stat opened;  // the file when it was opened
};

// Handles open in this process, for the in-process sharing rules.
struct OpenFiles {
    std::mutex lock;
    std::list<OpenRecord> records;
};

OpenFiles& TheOpenFiles() {
    static OpenFiles* files = new OpenFiles;
    return *files;
}

bool Conflicts(const OpenRecord& open, DWORD access, DWORD share) {
    bool wantsRead = access & kReadAccess, wantsWrite = access & kWriteAccess, wantsDelete = access & kDeleteAccess;
    bool hasRead = open.access & kReadAccess, hasWrite = open.access & kWriteAccess,
         hasDelete = open.access & kDeleteAccess;
    if ((wantsRead && !(open.share & FILE_SHARE_READ)) || (wantsWrite && !(open.share & FILE_SHARE_WRITE)) ||
        (wantsDelete && !(open.share & FILE_SHARE_DELETE)))
        return true;
    return (hasRead && !(share & FILE_SHARE_READ)) || (hasWrite && !(share & FILE_SHARE_WRITE)) ||
           (hasDelete && !(share & FILE_SHARE_DELETE));
}

class File : public win32::KernelObject {
public:
    File(int fd, std::list<OpenRecord>::iterator record, DWORD access) : fd_(fd), record_(record), access_(access) {}
    ~File() override {
        {
            OpenFiles& files = TheOpenFiles();
            std::lock_guard<std::mutex> guard(files.lock);
            files.records.erase(record_);
        }
        close(fd_);  // also drops the flock
    }
    int fd() const { return fd_; }
    bool canRead() const { return access_ & kReadAccess; }
    bool canWrite() const { return access_ & kWriteAccess; }

private:
    int fd_;
    std::list<OpenRecord>::iterator record_;
    DWORD access_;
};

// A readable handle opened without FILE_SHARE_DELETE holds a shared open-file-description
// lock on this byte, far beyond any real end of file, so that other processes' deletes
// see it (the flock says only whether some handle is exclusive).
constexpr off_t kNoDeleteShareByte = off_t{1} << 62;

void MarkNoDeleteShare(int fd) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kNoDeleteShareByte;
    lock.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &lock);
}

bool IsOpenElsewhereWithoutDeleteShare(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool busy = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!busy) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kNoDeleteShareByte;
        lock.l_len = 1;
        busy = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    }
    close(fd);
    return busy;
}

}  // namespace

namespace win32 {

bool FindHeldImage(const std::string& path, HeldImage* image) {
    OpenFiles& files = TheOpenFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    for (const OpenRecord& open : files.records) {
        if (open.path != path || !(open.access & kReadAccess)) continue;
        if (open.share & (FILE_SHARE_WRITE | FILE_SHARE_DELETE)) continue;
        const int fd = fcntl(open.fd, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) return false;
        image->fd = fd;
        image->opened = open.opened;
        return true;
    }
    return false;
}

bool DeleteWouldViolateSharing(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return false;
    {
        OpenFiles& files = TheOpenFiles();
        std::lock_guard<std::mutex> guard(files.lock);
        for (const OpenRecord& open : files.records) {
            if (open.device == info.st_dev && open.inode == info.st_ino && !(open.share & FILE_SHARE_DELETE)) return true;
        }
    }
    return IsOpenElsewhereWithoutDeleteShare(path);
}

bool HeldImageUntouched(const HeldImage& image) {
    struct stat now;
    if (fstat(image.fd, &now) != 0) return false;
    return now.st_nlink > 0 && now.st_size == image.opened.st_size &&
           now.st_ctim.tv_sec == image.opened.st_ctim.tv_sec && now.st_ctim.tv_nsec == image.opened.st_ctim.tv_nsec &&
           now.st_mtim.tv_sec == image.opened.st_mtim.tv_sec && now.st_mtim.tv_nsec == image.opened.st_mtim.tv_nsec;
}

}  // namespace win32

namespace {

HANDLE OpenOrCreateFile(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, DWORD dwCreationDisposition,
                        DWORD dwFlagsAndAttributes) {
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!lpFileName[0]) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (dwShareMode & ~static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Overlapped handles and delete-on-close are not supported; the caching hints are
    // hints, and write-through is honoured.
    if (dwFlagsAndAttributes & (kFlagOverlapped | kFlagDeleteOnClose)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool read = dwDesiredAccess & kReadAccess, write = dwDesiredAccess & kWriteAccess;
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    if (dwFlagsAndAttributes & kFlagWriteThrough) flags |= O_DSYNC;
    bool truncate = false;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT;
        truncate = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        truncate = true;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = win32::WidePathToUtf8(lpFileName);
    if (!path.empty() && path.back() == '/') {
        SetLastError(dwCreationDisposition == OPEN_EXISTING ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }

    // Existence before the open tells CREATE_ALWAYS/OPEN_ALWAYS whether to report
    // ERROR_ALREADY_EXISTS; O_EXCL keeps the creation itself race-free for CREATE_NEW.
    struct stat before;
    bool existed = lstat(path.c_str(), &before) == 0;
    // An existing directory is opened as such only with backup semantics, and only read.
    const bool directory = existed && S_ISDIR(before.st_mode) && (dwFlagsAndAttributes & kFlagBackupSemantics) &&
                           (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == OPEN_ALWAYS);
    if (directory) flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // A new file gets what the default ACL of a user's folder grants on Windows: its
    // owner may also execute it (a downloaded program runs without a further step).
    // The umask still applies.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0555 : 0777;
    int fd = open(path.c_str(), flags, mode);
    if (fd < 0) {
        int error = errno;
        // Writing a read-only file is refused the same way as Windows refuses it.
        win32::SetLastErrorFromErrno(error, path);
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || (directory && S_ISDIR(info.st_mode)))) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // The record is allocated before the descriptor is registered, and every later
    // allocation that fails undoes the registration: memory running out never leaves the
    // file held by a record nobody owns.
    std::list<OpenRecord> entry;
    try {
        entry.push_back(OpenRecord{info.st_dev, info.st_ino, dwDesiredAccess, dwShareMode, path, fd, info});
    } catch (const std::bad_alloc&) {
        close(fd);
        throw;
    }
    OpenFiles& files = TheOpenFiles();
    std::unique_lock<std::mutex> guard(files.lock);
    for (const OpenRecord& open : files.records) {
        if (open.device == info.st_dev && open.inode == info.st_ino && Conflicts(open, dwDesiredAccess, dwShareMode)) {
            guard.unlock();
            close(fd);
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (flock(fd, (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        guard.unlock();
        close(fd);
        // A file this call just created is left as it is: the other holder may be using it.
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if ((read || directory) && !(dwShareMode & FILE_SHARE_DELETE)) MarkNoDeleteShare(fd);
    if (truncate && !directory && info.st_size != 0 && ftruncate(fd, 0) != 0) {
        int error = errno;
        guard.unlock();
        close(fd);
        win32::SetLastErrorFromErrno(error, path);
        return INVALID_HANDLE_VALUE;
    }
    auto record = entry.begin();
    files.records.splice(files.records.end(), entry);
    guard.unlock();

    std::shared_ptr<File> object;
    try {
        object = std::make_shared<File>(fd, record, dwDesiredAccess);
    } catch (const std::bad_alloc&) {
        guard.lock();
        files.records.erase(record);
        guard.unlock();
        close(fd);
        throw;
    }
    HANDLE handle = win32::AddHandle(std::move(object));  // when that throws, the File closes itself
    bool reportExisting = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

// INVALID_HANDLE_VALUE with ERROR_NOT_ENOUGH_MEMORY when memory runs out on the way (the
// file may then have been created, as after any failure past the open).
extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    try {
        return OpenOrCreateFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

// Reads up to the count asked; at the end of the file it succeeds with fewer bytes (0 at
// the end). Overlapped I/O is not supported.
extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                                LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    auto file = win32::FindHandleAs<File>(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped || !lpNumberOfBytesRead || (!lpBuffer && nNumberOfBytesToRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->canRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* out = static_cast<char*>(lpBuffer);
    DWORD total = 0;
    while (total < nNumberOfBytesToRead) {
        ssize_t n = read(file->fd(), out + total, nNumberOfBytesToRead - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *lpNumberOfBytesRead = total;
            SetLastError(errno == EIO ? ERROR_READ_FAULT : win32::ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    *lpNumberOfBytesRead = total;
    return TRUE;
}

// Writes everything or fails: on a full disk the bytes that did reach the file are
// reported in *lpNumberOfBytesWritten and the call fails with ERROR_DISK_FULL.
extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    auto file = win32::FindHandleAs<File>(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped || !lpNumberOfBytesWritten || (!lpBuffer && nNumberOfBytesToWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->canWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto* in = static_cast<const char*>(lpBuffer);
    DWORD total = 0;
    while (total < nNumberOfBytesToWrite) {
        ssize_t n = write(file->fd(), in + total, nNumberOfBytesToWrite - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : ENOSPC;
            *lpNumberOfBytesWritten = total;
            SetLastError(error == EIO ? ERROR_WRITE_FAULT : win32::ErrorFromErrno(error));
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    *lpNumberOfBytesWritten = total;
    return TRUE;
}

namespace {

FILETIME FileTimeOf(const struct timespec& time) {
    // 100-ns intervals since 1601-01-01.
    const unsigned long long ticks =
        (static_cast<unsigned long long>(time.tv_sec) + 11644473600ull) * 10000000ull + time.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

// What the handle's file or directory is now: attributes, times, size, links, and its
// identity on its volume (the device as the serial number, the inode as the index).
extern "C" BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    auto file = win32::FindHandleAs<File>(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat info;
    if (fstat(file->fd(), &info) != 0) {
        win32::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    BY_HANDLE_FILE_INFORMATION& out = *lpFileInformation;
    out.dwFileAttributes = S_ISDIR(info.st_mode)                                      ? FILE_ATTRIBUTE_DIRECTORY
                           : !(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? FILE_ATTRIBUTE_READONLY
                                                                                     : FILE_ATTRIBUTE_NORMAL;
    out.ftCreationTime = FileTimeOf(info.st_ctim);
    out.ftLastAccessTime = FileTimeOf(info.st_atim);
    out.ftLastWriteTime = FileTimeOf(info.st_mtim);
    out.dwVolumeSerialNumber = static_cast<DWORD>(info.st_dev);
    const unsigned long long size = S_ISDIR(info.st_mode) ? 0 : static_cast<unsigned long long>(info.st_size);
    out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(size);
    out.nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
    const unsigned long long index = info.st_ino;
    out.nFileIndexHigh = static_cast<DWORD>(index >> 32);
    out.nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

namespace {
DWORD ReadAttributes(LPCWSTR lpFileName) {
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!lpFileName[0]) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = win32::WidePathToUtf8(lpFileName);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        win32::SetLastErrorFromErrno(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISLNK(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(info.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (!(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}
}  // namespace

// The attributes of the file or directory itself (a symbolic link is reported as a
// reparse point, not followed). INVALID_FILE_ATTRIBUTES with ERROR_NOT_ENOUGH_MEMORY when
// memory runs out.
extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    try {
        return ReadAttributes(lpFileName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_FILE_ATTRIBUTES;
    }
}

namespace {
BOOL DeleteOneFile(LPCWSTR lpFileName) {
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!lpFileName[0]) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = win32::WidePathToUtf8(lpFileName);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        win32::SetLastErrorFromErrno(errno, path);
        return FALSE;
    }
    if (S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (win32::DeleteWouldViolateSharing(path)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        win32::SetLastErrorFromErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// Deletes a file (a symbolic link itself, never its target). A directory is refused with
// ERROR_ACCESS_DENIED; a file open without FILE_SHARE_DELETE with ERROR_SHARING_VIOLATION;
// memory running out with ERROR_NOT_ENOUGH_MEMORY (the file is then still there).
extern "C" BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
    try {
        return DeleteOneFile(lpFileName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
