// The one Installer context and the shell's own statics.
#include "app/installer_context.h"

#include "app/shell_globals.h"

InstallerContext installer;

HINSTANCE instanceHandle = nullptr;
HBITMAP backBufferBitmap = nullptr;
HDC backBufferDC = nullptr;
NOTIFYICONDATAW trayIcon = {};
int32_t retryCount = 0;

InstallerContext::InstallerContext() {
    InitElement(&cancelButton);
    InitElement(&trayButton);
    InitElement(&closeGlyph);
    InitElement(&minimiseGlyph);
}
