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

namespace {

const WCHAR kMutexName[] = L"TavloHot_Quorvane";

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
    const DWORD mutexError = GetLastError();
    if (mutexError == ERROR_ALREADY_EXISTS || mutexError == ERROR_ACCESS_DENIED) {
        HWND firstCopy = FindWindowW(kMainWindowClass, nullptr);
        if (firstCopy != nullptr) ShowWindow(firstCopy, SW_SHOWNORMAL);
        if (mutex != nullptr) CloseHandle(mutex);
        return 1;
    }

    SetErrorMode(SetErrorMode(0) | SEM_NOGPFAULTERRORBOX);
    instanceHandle = instance;

    Gdiplus::GdiplusStartupInput startupInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &startupInput, nullptr);

    if (!RegisterWindowClass(instance, kMainWindowClass, MainWindowProc)) return 0;
    RegisterWindowClass(instance, kMsgBoxClass, MsgBoxWndProc);

    HWND window = CreateMainWindow(instance);
    CreateBackBuffer(window);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    FillTrayIcon(window);
    SetUpContent(window);

    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    Gdiplus::GdiplusShutdown(gdiplusToken);
    CloseHandle(mutex);
    return static_cast<int>(message.wParam);
}
