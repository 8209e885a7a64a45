// What the installer does because it runs as administrator, often started from a folder that
// unelevated programs can write: code is loaded only from the system folder, the package runs
// from a folder that only administrators can write, and the shell's messages that the icon
// depends on are let in past the integrity levels.
//
// The one seam between the two builds: windows/elevated_process.cpp in the Windows program,
// runtime/elevated_process.cpp in the build on the layer (which loads no DLL at all).
#pragma once

#include <windows.h>

// The first act of wWinMain, before anything can load a DLL. From here on every DLL the
// process loads by name, itself or through a system DLL, comes from the system folder, and
// the system DLLs the program does not import statically are loaded from there by their full
// path. Where Windows cannot be told to search the system folder only (Windows 7 without
// its loader update), the system DLLs that system DLLs load by name on the program's
// behalf are loaded first from the system folder by full path, so that the later loads by
// name find them loaded. False when one of the program's own DLLs cannot be loaded: a
// failed start (a preloaded name this Windows lacks is skipped).
bool LoadLibrariesFromSystemFolderOnly();

// The folder in which the install attempts make their own folders, with its trailing
// separator, as GetTempPathW returns it (0 on failure, the size needed when `length` is too
// small). The user's temporary folder, unless its volume keeps no access lists (FAT, some
// network shares): a folder there could not be kept from the user's unelevated programs,
// so it is then the system's own temporary folder. On the layer, GetTempPathW's.
DWORD GetAdministratorsTempPath(DWORD length, WCHAR* buffer);

// Makes the new folder `path`, owned by Administrators, which only administrators (and the
// system) can change or read, whatever its parent lets others do: nothing is inherited from
// the parent. On the layer, a folder only the user can use (0700), since there the user is
// the administrator. False when the folder cannot be made, a name already taken included.
bool CreateAdministratorsOnlyFolder(const WCHAR* path);

// Opens the folder `path` so that nobody can rename or remove it while the handle is open
// (no FILE_SHARE_DELETE; a reparse point or symbolic link at `path` is opened as itself,
// never followed), and checks through that handle that it is what CreateAdministratorsOnly-
// Folder makes: a plain directory, owned by Administrators, with exactly the protected
// access list set there (on the layer: a directory of this user, mode 0700). The user owns
// the temporary folder and may rename or replace anything in it, so the folder is held from
// right after it is made until it is removed. Returns the open handle, or INVALID_HANDLE_-
// VALUE when it cannot be opened or is anything else: the attempt must then not use it.
HANDLE HoldAdministratorsOnlyFolder(const WCHAR* path);

// Lets the registered `message` reach `window` from processes of lower integrity, such as
// the shell's "TaskbarCreated" sent to an elevated window. Called once the window exists and
// before its icon is added.
void LetShellMessageIn(HWND window, UINT message);
