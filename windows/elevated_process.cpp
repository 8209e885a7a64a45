// The Windows program's half of runtime/elevated_process.h.
//
// Windows' loader looks for a DLL that is not a KnownDLL in the executable's own folder first;
// started from a Downloads folder, that would run a planted file as administrator. So the
// program imports statically only KnownDLLs (windows/known-dlls.txt); gdiplus, version and
// bcrypt (libcurl's random numbers, and the package folder's name) are delay-loaded, and are
// loaded here by full path from the system folder before their first use. The delay-load
// helper is handed those modules, so it never searches for them. Functions newer than the
// oldest supported Windows are looked up at run time.
//
// Where SetDefaultDllDirectories is missing, system DLLs still load other system DLLs by
// bare name from the executable's folder first; those (windows/preloaded-dlls.txt) are
// loaded from the system folder by full path first, so the later loads find them loaded.
//
// The package folder lies in a temporary folder the user owns, so the same user's
// unelevated programs may rename or replace anything in it: the folder is owned by
// Administrators, given a protected access list, held open without FILE_SHARE_DELETE (so it
// cannot be renamed or removed) and checked through that handle.
#include "runtime/elevated_process.h"

#include <windows.h>
#include <delayimp.h>
#include <sddl.h>
#include <aclapi.h>

#include <cstring>

namespace {

struct SystemLibrary {
    const char* name;
    HMODULE module;
};

// The delay-loaded DLLs.
SystemLibrary systemLibraries[] = {
    {"gdiplus.dll", nullptr},
    {"version.dll", nullptr},
    {"bcrypt.dll", nullptr},
};

// Loaded, where the loader update is missing, before anything can load them by name.
const WCHAR* const preloadedLibraries[] = {
#include "preloaded_dlls.inc"
};

// What CreateAdministratorsOnlyFolder sets: owner Administrators; protected (no inherited
// entries); full control for Administrators and SYSTEM, passed on to what is made inside.
const WCHAR kAdministratorsOnly[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// A function of an already loaded system DLL, or null where this Windows lacks it.
template <typename Function>
Function SystemFunction(const WCHAR* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// Windows 8, and Windows 7 with its loader update, take the system folder as the only place
// for DLLs loaded by name. Without them, the current directory at least is taken out of the
// search (the executable's folder cannot be: hence the full paths below). Returns the flags
// for loading a system DLL: its own imports come from the system folder too, never from
// the current directory.
DWORD SearchSystemFolderOnly() {
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
#ifdef QUORVANE_TEST_WITHOUT_DEFAULT_DLL_DIRECTORIES
    // The Wine stage's test build (windows/CMakeLists.txt): as on Windows 7 without the update.
    SetDefaultDllDirectoriesFunction setDefault = nullptr;
#else
    auto setDefault = SystemFunction<SetDefaultDllDirectoriesFunction>(L"kernel32.dll", "SetDefaultDllDirectories");
#endif
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return LOAD_LIBRARY_SEARCH_SYSTEM32;
    SetDllDirectoryW(L"");
    return LOAD_WITH_ALTERED_SEARCH_PATH;
}

// Loads the system folder's `name` by its full path.
template <typename Character>
HMODULE LoadFromSystemFolder(const Character* name, DWORD flags) {
    WCHAR path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    size_t nameLength = 0;
    while (name[nameLength] != 0) ++nameLength;
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
    path[length] = L'\\';
    for (size_t i = 0; i <= nameLength; ++i) path[length + 1 + i] = static_cast<WCHAR>(name[i]);
    return LoadLibraryExW(path, nullptr, flags);
}

// The delay-load helper asks before it loads a DLL by name: it gets the module loaded above.
FARPROC WINAPI HandOverLoadedLibrary(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary) return nullptr;
    for (const SystemLibrary& library : systemLibraries) {
        if (library.module != nullptr && lstrcmpiA(info->szDll, library.name) == 0) {
            return reinterpret_cast<FARPROC>(library.module);
        }
    }
    return nullptr;
}

}  // namespace

// Declared with C linkage by <delayimp.h>; the delay-load helper reads it.
PfnDliHook __pfnDliNotifyHook2 = HandOverLoadedLibrary;

bool LoadLibrariesFromSystemFolderOnly() {
    const DWORD flags = SearchSystemFolderOnly();
    if (flags != LOAD_LIBRARY_SEARCH_SYSTEM32) {
        // Kept loaded for the life of the process; a name this Windows lacks is skipped.
        for (const WCHAR* name : preloadedLibraries) LoadFromSystemFolder(name, flags);
    }
    for (SystemLibrary& library : systemLibraries) {
        library.module = LoadFromSystemFolder(library.name, flags);
        if (library.module == nullptr) return false;
    }
    return true;
}

DWORD GetAdministratorsTempPath(DWORD length, WCHAR* buffer) {
    const DWORD used = GetTempPathW(length, buffer);
    if (used == 0 || used >= length) return used;
    WCHAR volume[MAX_PATH];
    DWORD flags = 0;
    if (!GetVolumePathNameW(buffer, volume, MAX_PATH) ||
        !GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
        (flags & FILE_PERSISTENT_ACLS)) {
        return used;  // a volume that keeps access lists, or one that cannot be asked
    }
    // The system's temporary folder, on the system volume, which keeps access lists.
    const UINT windows = GetWindowsDirectoryW(buffer, length);
    const WCHAR kTemp[] = L"\\Temp\\";
    const DWORD needed = windows + (sizeof kTemp / sizeof kTemp[0]);
    if (windows == 0 || windows >= length) return windows == 0 ? 0 : needed;
    if (needed > length) return needed;
    lstrcpyW(buffer + windows - (buffer[windows - 1] == L'\\' ? 1 : 0), kTemp);
    return lstrlenW(buffer);
}

namespace {

// Whether the access list that `handle` has is exactly kAdministratorsOnly's: its owner,
// its protection, and its two entries in their order.
bool HasAdministratorsOnlyAccess(HANDLE handle) {
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR held = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &acl, nullptr, &held) != ERROR_SUCCESS) {
        return false;
    }
    PSECURITY_DESCRIPTOR wanted = nullptr;
    bool same = false;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOnly, SDDL_REVISION_1, &wanted, nullptr)) {
        PSID wantedOwner = nullptr;
        PACL wantedAcl = nullptr;
        BOOL defaulted = FALSE, present = FALSE;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        same = GetSecurityDescriptorOwner(wanted, &wantedOwner, &defaulted) &&
               GetSecurityDescriptorDacl(wanted, &present, &wantedAcl, &defaulted) && owner != nullptr &&
               acl != nullptr && EqualSid(owner, wantedOwner) &&
               GetSecurityDescriptorControl(held, &control, &revision) && (control & SE_DACL_PROTECTED) &&
               acl->AceCount == wantedAcl->AceCount;
        for (WORD i = 0; same && i < acl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ACCESS_ALLOWED_ACE* wantedAce = nullptr;
            same = GetAce(acl, i, reinterpret_cast<void**>(&ace)) &&
                   GetAce(wantedAcl, i, reinterpret_cast<void**>(&wantedAce)) &&
                   ace->Header.AceType == wantedAce->Header.AceType &&
                   ace->Header.AceFlags == wantedAce->Header.AceFlags && ace->Mask == wantedAce->Mask &&
                   EqualSid(&ace->SidStart, &wantedAce->SidStart);
        }
        LocalFree(wanted);
    }
    LocalFree(held);
    return same;
}

// Wine reports access lists on its volumes but keeps none: what it reads back is made up
// from the Unix owner and mode (the Wine user as owner; the mode it derived from the list
// asked for, which admits nobody else). There, and only there, the list cannot be checked;
// the folder is still held and checked to be a plain directory.
bool KeepsAccessListsAsSet() { return SystemFunction<FARPROC>(L"ntdll.dll", "wine_get_version") == nullptr; }

}  // namespace

HANDLE HoldAdministratorsOnlyFolder(const WCHAR* path) {
    // No FILE_SHARE_DELETE: nobody can rename or remove the folder while this is open. A
    // junction or link under the name is opened as itself and then refused below.
    HANDLE folder = CreateFileW(path, READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (folder == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD volumeFlags = 0;
    bool sound = GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                 !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // The volume the folder is on (not a reparse point, so the one its path names).
    WCHAR volume[MAX_PATH];
    sound = sound && GetVolumePathNameW(path, volume, MAX_PATH) &&
            GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0);
    // Only a volume that keeps access lists can hold them (GetAdministratorsTempPath puts the
    // folder on one; Windows' own volume always is); on one that keeps none there is no
    // list to check.
    if (sound && (volumeFlags & FILE_PERSISTENT_ACLS) && KeepsAccessListsAsSet()) {
        sound = HasAdministratorsOnlyAccess(folder);
    }
    if (sound) return folder;
    CloseHandle(folder);
    return INVALID_HANDLE_VALUE;
}

bool CreateAdministratorsOnlyFolder(const WCHAR* path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOnly, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    const bool created = CreateDirectoryW(path, &attributes) != FALSE;
    LocalFree(descriptor);
    return created;
}

void LetShellMessageIn(HWND window, UINT message) {
    // Windows 7 and later filter per window; Vista only per process.
    using PerWindowFunction = BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
    using PerProcessFunction = BOOL(WINAPI*)(UINT, DWORD);
    auto perWindow = SystemFunction<PerWindowFunction>(L"user32.dll", "ChangeWindowMessageFilterEx");
    if (perWindow != nullptr) {
        perWindow(window, message, MSGFLT_ALLOW, nullptr);
        return;
    }
    auto perProcess = SystemFunction<PerProcessFunction>(L"user32.dll", "ChangeWindowMessageFilter");
    if (perProcess != nullptr) perProcess(message, MSGFLT_ADD);
}
