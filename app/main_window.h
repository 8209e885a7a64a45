// The main window "QuorvaneWnd": its procedure and its 30 ms animation timer.
#pragma once

#include <windows.h>

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void CALLBACK AnimationTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);

// The message the shell broadcasts to every top-level window when a notification area
// starts or restarts: the icons it showed are gone and must be added again.
UINT TaskbarCreatedMessage();
