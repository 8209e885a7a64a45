// The installer's entry point: single instance, graphics, window classes, the layered
// main window with its back buffer, content set-up, and the message loop.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include "app/installer_context.h"
#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/shell_globals.h"
#include "dialogs/msg_box.h"
#include "runtime/messages.h"

namespace {

const int kWindowWidth = 580;
const int kWindowHeight = 380;
const WCHAR kMutexName[] = L"TavloHot_Quorvane";
const WCHAR kMainClass[] = L"QuorvaneWnd";
const WCHAR kBoxClass[] = L"QVMsgBoxWnd";

bool RegisterWindowClass(HINSTANCE instance, const WCHAR* name, WNDPROC procedure) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(123));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0;
}

// Centred on the work area; each coordinate halved as a signed integer (toward zero).
HWND CreateMainWindow(HINSTANCE instance) {
    const int left = (GetSystemMetrics(SM_CXFULLSCREEN) - kWindowWidth) / 2;
    const int top = (GetSystemMetrics(SM_CYFULLSCREEN) - kWindowHeight) / 2;
    return CreateWindowExW(WS_EX_LAYERED, kMainClass, nullptr, WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX,
                           left, top, kWindowWidth, kWindowHeight, nullptr, nullptr, instance, nullptr);
}

void CreateBackBuffer(HWND window) {
    HDC screenDC = GetDC(window);
    backBufferDC = CreateCompatibleDC(screenDC);
    backBufferBitmap = CreateCompatibleBitmap(screenDC, kWindowWidth, kWindowHeight);
    SelectObject(backBufferDC, backBufferBitmap);
    ReleaseDC(window, screenDC);
}

void FillTrayIcon(HWND window) {
    trayIcon.cbSize = 956;  // the record's size on the 32-bit target
    trayIcon.hWnd = window;
    trayIcon.uID = kTrayIconId;
    trayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIcon.uCallbackMessage = WM_TRAY_CALLBACK;
    trayIcon.hIcon = LoadIconW(instanceHandle, MAKEINTRESOURCEW(124));
    lstrcpyW(trayIcon.szTip, L"Tavlo热点-在线安装");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
    const DWORD mutexError = GetLastError();
    if (mutexError == ERROR_ALREADY_EXISTS || mutexError == ERROR_ACCESS_DENIED) {
        HWND firstCopy = FindWindowW(kMainClass, nullptr);
        if (firstCopy != nullptr) ShowWindow(firstCopy, SW_SHOWNORMAL);
        if (mutex != nullptr) CloseHandle(mutex);
        return 1;
    }

    SetErrorMode(SetErrorMode(0) | SEM_NOGPFAULTERRORBOX);
    instanceHandle = instance;

    Gdiplus::GdiplusStartupInput startupInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &startupInput, nullptr);

    if (!RegisterWindowClass(instance, kMainClass, MainWindowProc)) return 0;
    RegisterWindowClass(instance, kBoxClass, MsgBoxWndProc);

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
