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
// path. False when one of those cannot be loaded: a failed start.
bool LoadLibrariesFromSystemFolderOnly();

// Makes the new folder `path`, which only administrators (and the system) can change or read,
// whatever its parent lets others do: nothing is inherited from the parent. On the layer, a
// folder only the user can use (0700), since there the user is the administrator. False
// when the folder cannot be made, a name already taken included.
bool CreateAdministratorsOnlyFolder(const WCHAR* path);

// Lets the registered `message` reach `window` from processes of lower integrity, such as
// the shell's "TaskbarCreated" sent to an elevated window. Called once the window exists and
// before its icon is added.
void LetShellMessageIn(HWND window, UINT message);
