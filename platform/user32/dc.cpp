// GetDC and ReleaseDC: a window's (or the screen's) device context. Nothing draws to a
// window DC directly here; it serves as the reference DC for CreateCompatibleDC and
// CreateCompatibleBitmap, as the program uses it.
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <new>

#include "gdi32/gdi_objects.h"
#include "user32/user32_internal.h"

using namespace user32;

namespace {
HDC WindowDC(HWND hWnd) {
    if (hWnd != nullptr && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return gdi32::CreateWindowDC(hWnd);
}
}  // namespace

// hWnd NULL gives the screen's DC. NULL with ERROR_INVALID_WINDOW_HANDLE for no window.
extern "C" HDC WINAPI GetDC(HWND hWnd) {
    try {
        return WindowDC(hWnd);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// 1 when the DC was released, 0 when it is not a DC that GetDC gave for this window.
extern "C" int WINAPI ReleaseDC(HWND hWnd, HDC hDC) { return gdi32::ReleaseWindowDC(hWnd, hDC) ? 1 : 0; }
