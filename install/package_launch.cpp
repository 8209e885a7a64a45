// RunPackage: ShellExecuteExW with the process handle kept, then a wait without limit.
// The checked package stays held (see package_check.h) until the launch has started.
#include "install/package_launch.h"

#include <windows.h>
#include <shellapi.h>

namespace {

// The checked package's handle, closed when the launch has started or failed, whichever
// way this function is left.
class HeldPackage {
public:
    explicit HeldPackage(HANDLE handle) : handle_(handle) {}
    ~HeldPackage() { Close(); }
    HeldPackage(const HeldPackage&) = delete;
    HeldPackage& operator=(const HeldPackage&) = delete;
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

}  // namespace

bool RunPackage(std::wstring packagePath, HANDLE checkedPackage) {
    HeldPackage held(checkedPackage);
    SHELLEXECUTEINFOW request = {};
    request.cbSize = sizeof(request);
    request.fMask = SEE_MASK_NOCLOSEPROCESS;
    request.lpFile = packagePath.c_str();
    request.lpParameters = L"/S";
    request.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&request);
    held.Close();

    DWORD exitCode = 0xFFFFFFFF;
    if (request.hProcess != nullptr) {
        WaitForSingleObject(request.hProcess, INFINITE);
        GetExitCodeProcess(request.hProcess, &exitCode);
        CloseHandle(request.hProcess);
    }
    return exitCode == 0;
}
