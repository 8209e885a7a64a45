// Process start-up of the layer, called once by main() before wWinMain.
#pragma once

#include <string>
#include <vector>

namespace win32 {

// Records argv (module path, command line) and prepares the layer's process state.
void StartProcess(int argc, char** argv);

// The command line without the program name, as wWinMain receives it.
std::wstring CommandLineTail();

// argv as StartProcess received it (empty before).
std::vector<std::string> ProcessArguments();

}  // namespace win32
