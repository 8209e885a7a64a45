// The build on the layer: every Win32 area is linked into the executable, so there is no DLL
// to load or to keep out; the window's message filter is the layer's own.
// The Windows program uses windows/elevated_process.cpp instead.
#include "runtime/elevated_process.h"

bool LoadLibrariesFromSystemFolderOnly() { return true; }

bool CreateAdministratorsOnlyFolder(const WCHAR* path) { return CreateDirectoryW(path, nullptr) != FALSE; }

void LetShellMessageIn(HWND window, UINT message) {
    ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}
