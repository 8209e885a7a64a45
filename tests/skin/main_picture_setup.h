// Sets up the main window's picture the way content set-up does, without the worker
// and the notification area: GDI+, a layered 580 × 380 window with its back buffer, the
// real skin from the resources, the four controls, the progress bar and the first
// frame. Shared by the picture tests and the repaint benchmark.
#pragma once

#include <windows.h>
#include <gdiplus.h>

// True when the window, the back buffer and all nine skin images exist.
bool StartMainPicture();
// Releases everything StartMainPicture made, in reverse order.
void StopMainPicture();
// Makes the bar show `position` of 510, the way the worker's progress report does.
void ShowProgress(int position);
