// The main window's picture: static layers painted once, the changing parts every tick.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include "context/progress_bar.h"

// Loads the nine skin images of the main window into the Installer context.
void LoadMainSkin();
// Releases them in the order of the context's fields, setting each back to null.
void ReleaseMainSkin();
// Paints background, panel, banner and title into drawDC once.
void DrawFirstFrame();
// Paints the controls, the progress line and the bar, and presents the frame.
void RepaintMainWindow();
void DrawProgressBar(Gdiplus::GpGraphics* graphics, const ProgressBar* bar);
