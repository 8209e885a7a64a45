// Sets up the main window's picture through the program's own set-up (the main window,
// its DIB-section back buffer and SetUpMainPicture), without the worker and the
// notification area. Shared by the picture tests and the repaint benchmark.
#pragma once

#include <windows.h>
#include <gdiplus.h>

// True when the window, the back buffer and all nine skin images exist.
bool StartMainPicture();
// Releases everything StartMainPicture made, in reverse order.
void StopMainPicture();
// Makes the bar show `position` of 510, the way the worker's progress report does.
void ShowProgress(int position);
