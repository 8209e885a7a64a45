// The Windows program's half of runtime/elevated_process.h.
//
// Windows' loader looks for a DLL that is not a KnownDLL in the executable's own folder first;
// started from a Downloads folder, that would run a planted file as administrator. So the
// program imports statically only KnownDLLs (windows/known-dlls.txt); gdiplus, version and
// bcrypt (libcurl's random numbers, and the package folder's name) are delay-loaded, and are
// loaded here by full path from the system folder before their first use. The delay-load
// helper is handed those modules, so it never searches for them. Functions newer than the
// oldest supported Windows are looked up at run time.
#include "runtime/elevated_process.h"

#include <windows.h>
#include <delayimp.h>
#include <sddl.h>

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
    auto setDefault = SystemFunction<SetDefaultDllDirectoriesFunction>(L"kernel32.dll", "SetDefaultDllDirectories");
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return LOAD_LIBRARY_SEARCH_SYSTEM32;
    SetDllDirectoryW(L"");
    return LOAD_WITH_ALTERED_SEARCH_PATH;
}

// Loads the system folder's `name` by its full path.
HMODULE LoadFromSystemFolder(const char* name, DWORD flags) {
    WCHAR path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    const size_t nameLength = std::strlen(name);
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
    for (SystemLibrary& library : systemLibraries) {
        library.module = LoadFromSystemFolder(library.name, flags);
        if (library.module == nullptr) return false;
    }
    return true;
}

bool CreateAdministratorsOnlyFolder(const WCHAR* path) {
    // Protected (no inherited entries); full control for Administrators and SYSTEM, passed on
    // to the files and folders made inside.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, &descriptor, nullptr)) {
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
