// Window messages, timer and tray-icon numbers shared by the window thread and the worker.
#pragma once

#include <windows.h>

// Posted by the shell for the notification-area icon (wParam: icon id, lParam: mouse message).
#define WM_TRAY_CALLBACK (WM_USER + 100)
// Posted by the worker when a first run failed: ask whether to reinstall.
#define WM_ASK_RETRY (WM_USER + 101)

const UINT kTrayIconId = 124;
const UINT_PTR kRefreshTimerId = 1;
const UINT kRefreshPeriodMs = 30;
