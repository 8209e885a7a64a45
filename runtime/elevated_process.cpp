// The build on the layer: every Win32 area is linked into the executable, so there is no DLL
// to load or to keep out; the window's message filter is the layer's own. The user is the
// administrator here, so an administrators-only folder is one of this user's with mode 0700;
// the layer has no access lists to read back, so the check reads owner and mode from the
// file system, for the object whose identity the held handle reports.
// The Windows program uses windows/elevated_process.cpp instead.
#include "runtime/elevated_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The path as the file system spells it (the layer's paths use '/').
std::string Utf8Path(const WCHAR* path) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, path, -1, text.data(), size, nullptr, nullptr) != size) return std::string();
    text.resize(static_cast<size_t>(size) - 1);
    return text;
}

}  // namespace

bool LoadLibrariesFromSystemFolderOnly() { return true; }

DWORD GetAdministratorsTempPath(DWORD length, WCHAR* buffer) { return GetTempPathW(length, buffer); }

bool CreateAdministratorsOnlyFolder(const WCHAR* path) { return CreateDirectoryW(path, nullptr) != FALSE; }

HANDLE HoldAdministratorsOnlyFolder(const WCHAR* path) {
    const std::string fileSystemPath = Utf8Path(path);  // before the open: nothing throws while it is held
    HANDLE folder = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION held;
    struct stat named;
    const bool plainDirectory = GetFileInformationByHandle(folder, &held) &&
                                held.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY;
    // The path's owner and mode count only when the path still names the held directory.
    const bool ours = plainDirectory && lstat(fileSystemPath.c_str(), &named) == 0 &&
                      static_cast<DWORD>(named.st_dev) == held.dwVolumeSerialNumber &&
                      static_cast<DWORD>(named.st_ino) == held.nFileIndexLow &&
                      static_cast<DWORD>(static_cast<unsigned long long>(named.st_ino) >> 32) == held.nFileIndexHigh &&
                      S_ISDIR(named.st_mode) && named.st_uid == geteuid() && (named.st_mode & 07777) == 0700;
    if (ours) return folder;
    CloseHandle(folder);
    return INVALID_HANDLE_VALUE;
}

void LetShellMessageIn(HWND window, UINT message) {
    ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}
