// The one lock of the installer: guards the progress record and the progress line
// between the download's progress report (worker) and the repaint (window thread).
#pragma once

#include <windows.h>

extern CRITICAL_SECTION progressLock;
