// Compiled into the Windows program only: layout facts of the 32-bit target that the
// program's records rely on, checked by the compiler against the real headers.
#include <windows.h>

#include <shellapi.h>

static_assert(sizeof(void*) == 4, "Quorvane.exe is a 32-bit program");
// The main window sets trayIcon.cbSize to 956: the full record on the 32-bit target.
static_assert(sizeof(NOTIFYICONDATAW) == 956, "NOTIFYICONDATAW is 956 bytes on i686");
