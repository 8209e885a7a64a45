// The main window's picture: static layers painted once, the changing parts every tick.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include "context/progress_bar.h"
#include "context/skin_element_record.h"

// Sets up the picture of `window`, whose back buffer is backBufferDC: loads the skin,
// lays out the controls (the cancel button and close glyph run onCancel, the tray button
// and minimise glyph onMinimise, each with the Installer context), places the progress
// bar and draws the first frame into the back buffer. Missing images leave their parts
// out; nothing reaches the screen before the first repaint.
void SetUpMainPicture(HWND window, ClickAction onCancel, ClickAction onMinimise);
// Loads the nine skin images of the main window into the Installer context.
void LoadMainSkin();
// Releases them in the order of the context's fields, setting each back to null.
void ReleaseMainSkin();
// Paints background, panel, banner and title into drawDC once.
void DrawFirstFrame();
// Paints the controls, the progress line and the bar, and presents the frame.
void RepaintMainWindow();
void DrawProgressBar(Gdiplus::GpGraphics* graphics, const ProgressBar* bar);
