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

bool RunPackage(std::wstring packagePath, std::wstring packageFolder, HANDLE checkedPackage) {
    HeldPackage held(checkedPackage);
    SHELLEXECUTEINFOW request = {};
    request.cbSize = sizeof(request);
    // A package that cannot start (quarantined, locked, not a program) fails into the
    // attempt's own failure path: a system error box here would hold the worker, and the
    // close that joins it, until someone dismissed it. NOASYNC: the call is made from a
    // thread that may end soon after, so the launch must be complete when it returns.
    request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    request.lpFile = packagePath.c_str();
    request.lpParameters = L"/S";
    // The package starts in its own administrators-only folder, not wherever the
    // installer was started from.
    request.lpDirectory = packageFolder.empty() ? nullptr : packageFolder.c_str();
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
