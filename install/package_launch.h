// Launch of the package: run it silently and wait for it to end.
#pragma once

#include <windows.h>

#include <string>

// Runs the file at `packagePath` with the single parameter "/S", in its own folder
// `packageFolder` as the working directory, and waits without a time limit. True exactly
// when the process ended with exit code 0; a package that cannot be started gives false at
// once, silently (no error box of the system's). Called on a thread with COM initialised
// apartment-threaded (the worker), as ShellExecuteExW asks. `checkedPackage`, the handle the check kept
// open (or INVALID_HANDLE_VALUE), is closed as soon as the launch has started or failed:
// until then nobody could change the file that runs.
bool RunPackage(std::wstring packagePath, std::wstring packageFolder,
                HANDLE checkedPackage = INVALID_HANDLE_VALUE);
