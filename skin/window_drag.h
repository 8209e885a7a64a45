// Pointer input of a skinned window: its controls first, and a drag of the whole window
// when the left button goes down outside every control. Shared by the main window and
// the message box.
#pragma once

#include <windows.h>

#include <cstdint>

#include "context/relaxed.h"

// Hands a pointer event (a PointerKind) at client point x, y to every control of the
// window, so each one updates its frame; true when the point lies inside one of them.
typedef bool (*ControlsHitTest)(HWND window, int32_t x, int32_t y, int kind);

// A drag in progress: the cursor position the window was last moved for.
struct WindowDrag {
    Relaxed<uint8_t> dragging{0};
    POINT anchor = {0, 0};
};

// Handles WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP for `window`: a press captures
// the pointer and starts a drag when no control holds the point; moves with the left
// button alone move the window by the cursor's travel while a drag lasts, and go to the
// controls otherwise; a release ends the capture, goes to the controls (whose click
// action may run a modal question before it returns) and ends the drag. False, and
// nothing done, for any other message.
bool HandleWindowPointer(WindowDrag* drag, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         ControlsHitTest hitTest);
