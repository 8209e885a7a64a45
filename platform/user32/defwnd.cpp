// DefWindowProcW: the default handling of messages a window procedure passes on.
#include <windows.h>

#include "user32/user32_internal.h"

using namespace user32;

// WM_NCCREATE: TRUE. WM_PAINT: validates the whole window (Windows' default paints
// nothing and ends the paint cycle). WM_CLOSE: destroys the window. WM_SYSCOMMAND with SC_CLOSE: sends
// WM_CLOSE. WM_CANCELMODE: releases the window's capture. Everything else: 0.
extern "C" LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_NCCREATE: return TRUE;
        case WM_PAINT: ValidateRect(hWnd, nullptr); return 0;
        case WM_CLOSE: DestroyWindow(hWnd); return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hWnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_CANCELMODE: ReleaseCaptureOf(hWnd); return 0;
        default: return 0;
    }
}
