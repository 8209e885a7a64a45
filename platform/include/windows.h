// Umbrella header of the Linux Win32 subset, included by the program as on Windows.
#pragma once

#include "windef.h"
#include "guiddef.h"
#include "winerror.h"
#include "errhandlingapi.h"
#include "winbase.h"
#include "libloaderapi.h"
#include "wingdi.h"
#include "winuser.h"
#include "winreg.h"
#include "winver.h"
#ifndef WIN32_LEAN_AND_MEAN
#include "ole2.h"
#endif
