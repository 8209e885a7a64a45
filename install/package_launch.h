// Launch of the package: run it silently and wait for it to end.
#pragma once

#include <string>

// Runs the file at `packagePath` with the single parameter "/S" and waits without a
// time limit. True exactly when the process ended with exit code 0; a package that
// cannot be started gives false at once.
bool RunPackage(std::wstring packagePath);
