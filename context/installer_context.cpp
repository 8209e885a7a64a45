// The one Installer context and the shell's own statics.
#include "context/installer_context.h"

#include "context/shell_globals.h"

InstallerContext installer;

HINSTANCE instanceHandle = nullptr;
HBITMAP backBufferBitmap = nullptr;
HDC backBufferDC = nullptr;
NOTIFYICONDATAW trayIcon = {};
int32_t retryCount = 0;
