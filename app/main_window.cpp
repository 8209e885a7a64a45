// The main window's procedure: pointer input to the controls and to window drags (both
// through skin/window_drag.h), hiding into the notification area and back, the retry
// prompt, and tear-down.
//
// A close or retry request that arrives while a question is open on this thread waits
// until the question has returned (see app/prompts.h). When the notification area
// cannot take the icon the window stays shown, and when a notification area starts
// (the shell's "TaskbarCreated" message) the icon is added to it again.
#include "app/main_window.h"

#include <shellapi.h>

#include "app/lifecycle.h"
#include "app/prompts.h"
#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "runtime/messages.h"
#include "skin/main_window_picture.h"
#include "skin/skin_element.h"
#include "skin/window_drag.h"

namespace {

WindowDrag mainDrag;

// Every control gets the event, so each one updates its frame; true when the point
// lies inside at least one.
bool HitTestControls(HWND, int32_t x, int32_t y, int kind) {
    bool inside = HandlePointer(&installer.cancelButton, x, y, kind);
    inside = HandlePointer(&installer.trayButton, x, y, kind) || inside;
    inside = HandlePointer(&installer.closeGlyph, x, y, kind) || inside;
    inside = HandlePointer(&installer.minimiseGlyph, x, y, kind) || inside;
    return inside;
}

void OnDestroy() {
    Shell_NotifyIconW(NIM_DELETE, &trayIcon);
    DeleteDC(backBufferDC);
    DeleteObject(backBufferBitmap);
    Shutdown();
    PostQuitMessage(0);
}

// True when the icon is in the notification area: added now, or already there.
bool PutIconInTray() { return Shell_NotifyIconW(NIM_ADD, &trayIcon) || Shell_NotifyIconW(NIM_MODIFY, &trayIcon); }

// Minimised into the notification area; without one the window stays reachable.
void OnMinimise(HWND window) {
    if (PutIconInTray()) {
        ShowWindow(window, SW_HIDE);
    } else {
        ShowWindow(window, SW_SHOWNORMAL);
    }
}

}  // namespace

UINT TaskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (HandleWindowPointer(&mainDrag, window, message, wParam, lParam, HitTestControls)) return 0;
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) OnMinimise(window);
            return 0;
        case WM_CLOSE:
            if (DeferWhileAsking(message)) return 0;
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_PAINT:
            // Every frame comes from the 30 ms tick; nothing is drawn here. Windows makes
            // WM_PAINT ahead of every timer until the window is valid, so validate.
            ValidateRect(window, nullptr);
            return 0;
        case WM_SHOWWINDOW:
            // Sent before the window appears: it shows a frame of now, not the one it held
            // when it was hidden (a hidden window paints nothing).
            if (wParam && installer.drawDC && installer.mainWindow == window) RepaintMainWindow();
            return 0;
        case WM_TRAY_CALLBACK:
            if (wParam == kTrayIconId && lParam == WM_LBUTTONDOWN) ShowWindow(window, SW_SHOWNORMAL);
            return 0;
        case WM_ASK_RETRY:
            if (!DeferWhileAsking(message)) RetryPrompt();
            return 0;
        default:
            if (message != 0 && message == TaskbarCreatedMessage()) {
                PutIconInTray();
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

void CALLBACK AnimationTimerProc(HWND, UINT, UINT_PTR timerId, DWORD) {
    if (timerId != kRefreshTimerId) return;
    const int32_t state = installer.state;
    if (state == Checking || state == PackageRunning) {
        setProgressPosition(&installer.progress, installer.progress.position + installer.progress.step);
    }
    // Hidden in the notification area, the window is neither painted nor presented; the
    // progress still moves, and showing the window paints it (WM_SHOWWINDOW).
    if (!IsWindowVisible(installer.mainWindow)) return;
    RepaintMainWindow();
}
