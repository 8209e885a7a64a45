// RunPackage: ShellExecuteExW with the process handle kept, then a wait without limit.
// The checked package stays held (see package_check.h) until the launch has started.
#include "install/package_launch.h"

#include <windows.h>
#include <shellapi.h>

bool RunPackage(std::wstring packagePath, HANDLE checkedPackage) {
    SHELLEXECUTEINFOW request = {};
    request.cbSize = sizeof(request);
    request.fMask = SEE_MASK_NOCLOSEPROCESS;
    request.lpFile = packagePath.c_str();
    request.lpParameters = L"/S";
    request.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&request);
    if (checkedPackage != INVALID_HANDLE_VALUE) CloseHandle(checkedPackage);

    DWORD exitCode = 0xFFFFFFFF;
    if (request.hProcess != nullptr) {
        WaitForSingleObject(request.hProcess, INFINITE);
        GetExitCodeProcess(request.hProcess, &exitCode);
        CloseHandle(request.hProcess);
    }
    return exitCode == 0;
}
