// Pointer input of a skinned window and its drag by any point outside its controls.
#include "skin/window_drag.h"

#include "context/skin_element_record.h"

namespace {

// Client coordinates as two unsigned 16-bit halves: while the mouse is captured, a
// cursor left of or above the window gives 32768 and more, inside no control.
int32_t PointerX(LPARAM lParam) { return LOWORD(lParam); }
int32_t PointerY(LPARAM lParam) { return HIWORD(lParam); }

void DragStep(WindowDrag* drag, HWND window) {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    const LONG deltaX = cursor.x - drag->anchor.x;
    const LONG deltaY = cursor.y - drag->anchor.y;
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    MoveWindow(window, rect.left + deltaX, rect.top + deltaY, rect.right - rect.left, rect.bottom - rect.top,
               TRUE);
    UpdateWindow(window);
    drag->anchor = cursor;
}

}  // namespace

bool HandleWindowPointer(WindowDrag* drag, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         ControlsHitTest hitTest) {
    const int32_t x = PointerX(lParam);
    const int32_t y = PointerY(lParam);
    switch (message) {
    case WM_MOUSEMOVE:
        if (!drag->dragging) {
            hitTest(window, x, y, PointerMove);
        } else if (wParam == MK_LBUTTON) {
            DragStep(drag, window);
        }
        return true;
    case WM_LBUTTONDOWN:
        SetCapture(window);
        if (!hitTest(window, x, y, PointerDown) && !drag->dragging) {
            GetCursorPos(&drag->anchor);
            drag->dragging = 1;
        }
        return true;
    case WM_LBUTTONUP:
        ReleaseCapture();
        // May run a control's action, and a prompt inside it, before the drag ends.
        hitTest(window, x, y, PointerUp);
        drag->dragging = 0;
        return true;
    default:
        return false;
    }
}
