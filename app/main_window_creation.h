// Creation of the main window and its companions, in the entry point's order.
#pragma once

#include <windows.h>

extern const WCHAR kMainWindowClass[];  // "QuorvaneWnd"
extern const WCHAR kMsgBoxClass[];      // "QVMsgBoxWnd"

// Registers a class with the installer's common description; false on failure.
bool RegisterWindowClass(HINSTANCE instance, const WCHAR* name, WNDPROC procedure);
// The layered 580 × 380 popup, centred on the work area.
HWND CreateMainWindow(HINSTANCE instance);
// backBufferDC with the 580 × 380 backBufferBitmap selected.
void CreateBackBuffer(HWND window);
// Fills trayIcon for the window; the icon is not added here.
void FillTrayIcon(HWND window);
