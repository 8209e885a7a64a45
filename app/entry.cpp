// The installer's entry point: single instance, graphics, window classes, the layered
// main window with its back buffer, content set-up, and the message loop.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/main_window_creation.h"
#include "context/shell_globals.h"
#include "dialogs/msg_box.h"
#include "runtime/elevated_process.h"

namespace {

const WCHAR kMutexName[] = L"TavloHot_Quorvane";

// Exit codes: 1 is kept for "another copy runs"; a start that failed part-way is 2.
const int kExitAnotherCopy = 1;
const int kExitStartFailed = 2;

// Runs until WM_QUIT, or until the main window is gone: a quit taken by a loop that
// could not hand it on must not leave a process with no window waiting for ever.
// Returns the quit's code, 0 when the loop ended without one.
int RunMessageLoop(HWND window) {
    MSG message = {};
    while (IsWindow(window)) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    if (!LoadLibrariesFromSystemFolderOnly()) return kExitStartFailed;

    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
    const DWORD mutexError = GetLastError();
    if (mutexError == ERROR_ALREADY_EXISTS || mutexError == ERROR_ACCESS_DENIED) {
        HWND firstCopy = FindWindowW(kMainWindowClass, nullptr);
        if (firstCopy != nullptr) ShowWindow(firstCopy, SW_SHOWNORMAL);
        if (mutex != nullptr) CloseHandle(mutex);
        return kExitAnotherCopy;
    }

    SetErrorMode(SetErrorMode(0) | SEM_NOGPFAULTERRORBOX);
    instanceHandle = instance;

    Gdiplus::GdiplusStartupInput startupInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &startupInput, nullptr);

    HWND window = nullptr;
    if (RegisterWindowClass(instance, kMainWindowClass, MainWindowProc)) {
        RegisterWindowClass(instance, kMsgBoxClass, MsgBoxWndProc);
        window = CreateMainWindow(instance);
    }
    if (window == nullptr) {
        // Nothing to show and nothing to wait for: undo what was started and say so.
        Gdiplus::GdiplusShutdown(gdiplusToken);
        CloseHandle(mutex);
        return kExitStartFailed;
    }
    LetShellMessageIn(window, TaskbarCreatedMessage());
    CreateBackBuffer(window);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    FillTrayIcon(window);
    SetUpContent(window);

    const int exitCode = RunMessageLoop(window);

    Gdiplus::GdiplusShutdown(gdiplusToken);
    CloseHandle(mutex);
    return exitCode;
}
