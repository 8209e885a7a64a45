// The process entry point of programs built on the layer: sets the layer up and
// calls the program's wWinMain as Windows would, with the module handle, the command
// line after the program name, and SW_SHOWDEFAULT.
#include <windows.h>

#include <string>

#include "kernel32/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

int main(int argc, char** argv) {
    win32::StartProcess(argc, argv);
    std::wstring commandLine = win32::CommandLineTail();
    return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
