// Creation of the main window and its companions: window classes, the layered window,
// its back buffer and the notification-area icon record.
#include "app/main_window_creation.h"

#include <shellapi.h>

#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "context/skin_resources.h"
#include "runtime/messages.h"
#include "skin/back_buffer.h"

const WCHAR kMainWindowClass[] = L"QuorvaneWnd";
const WCHAR kMsgBoxClass[] = L"QVMsgBoxWnd";

bool RegisterWindowClass(HINSTANCE instance, const WCHAR* name, WNDPROC procedure) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kWindowIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0;
}

// Centred on the work area; each coordinate halved as a signed integer (toward zero).
HWND CreateMainWindow(HINSTANCE instance) {
    const int left = (GetSystemMetrics(SM_CXFULLSCREEN) - kMainWindowWidth) / 2;
    const int top = (GetSystemMetrics(SM_CYFULLSCREEN) - kMainWindowHeight) / 2;
    return CreateWindowExW(WS_EX_LAYERED, kMainWindowClass, nullptr, WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX,
                           left, top, kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, nullptr);
}

void CreateBackBuffer(HWND window) {
    HDC screenDC = GetDC(window);
    backBufferDC = CreateCompatibleDC(screenDC);
    backBufferBitmap = CreateBackBufferBitmap(screenDC, kMainWindowWidth, kMainWindowHeight);
    SelectObject(backBufferDC, backBufferBitmap);
    ReleaseDC(window, screenDC);
}

void FillTrayIcon(HWND window) {
    trayIcon.cbSize = 956;  // the record's size on the 32-bit target
    trayIcon.hWnd = window;
    trayIcon.uID = kTrayIconId;
    trayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIcon.uCallbackMessage = WM_TRAY_CALLBACK;
    trayIcon.hIcon = LoadIconW(instanceHandle, MAKEINTRESOURCEW(kTrayIconResource));
    lstrcpyW(trayIcon.szTip, L"Tavlo热点-在线安装");
}

