// The application shell's own statics, separate from the Installer context.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

extern HINSTANCE instanceHandle;
extern HBITMAP backBufferBitmap;
extern HDC backBufferDC;
extern NOTIFYICONDATAW trayIcon;
// Worker runs that ended in state 5; only one worker runs at a time.
extern int32_t retryCount;
