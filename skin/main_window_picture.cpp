// The main window's picture. DrawFirstFrame lays the static layers into the back
// buffer once; RepaintMainWindow paints what changes over them on every 30 ms tick and
// pushes the whole buffer. A skin image that failed to load is left out of the picture.
#include "skin/main_window_picture.h"

#include <string>

#include "context/installer_context.h"
#include "runtime/progress_lock.h"
#include "skin/draw.h"
#include "skin/gdiplus_handle.h"

using namespace Gdiplus;

void DrawFirstFrame() {
    GpGraphics* graphics = nullptr;
    DllExports::GdipCreateFromHDC(installer.drawDC, &graphics);
    if (!graphics) return;
    if (installer.backgroundImage) DrawImageAtOwnSize(graphics, installer.backgroundImage, 0, 0);
    if (installer.panelImage) DrawImageAtOwnSize(graphics, installer.panelImage, 20, 20);
    if (installer.bannerImage) DrawImageAtOwnSize(graphics, installer.bannerImage, 20, 20);
    DrawLabel(graphics, L"Tavlo热点安装", 0xFFFFFFFF, 32.0f, 30.0f, 90.0f, 15.0f);
    DllExports::GdipDeleteGraphics(graphics);
}

void RepaintMainWindow() {
    GpGraphics* graphics = nullptr;
    DllExports::GdipCreateFromHDC(installer.drawDC, &graphics);
    if (graphics) {
        DllExports::GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
        DrawElement(graphics, &installer.cancelButton);
        DrawElement(graphics, &installer.trayButton);
        DrawElement(graphics, &installer.closeGlyph);
        DrawElement(graphics, &installer.minimiseGlyph);
        // Wipes the previous line, which may have been longer.
        FillSolidRect(graphics, 230.0f, 258.0f, 120.0f, 15.0f, 0xFFFFFFFF);

        // The worker's progress report takes the same lock, so the line and the bar of
        // one frame show the same position.
        EnterCriticalSection(&progressLock);
        // Rebuilt in place: no stream and, once the string has its capacity, no allocation
        // on a tick.
        installer.progressText.assign(L"正在安装 （");
        installer.progressText.append(std::to_wstring(static_cast<int32_t>(installer.progress.percent)));
        installer.progressText.append(L"%）");
        DrawProgressBar(graphics, &installer.progress);
        DrawLabel(graphics, installer.progressText.c_str(), 0xFE666666, 230.0f, 258.0f, 120.0f,
                  15.0f);
        LeaveCriticalSection(&progressLock);
    }
    PresentFrame(installer.mainWindow, installer.drawDC);
    if (graphics) DllExports::GdipDeleteGraphics(graphics);
}

void DrawProgressBar(GpGraphics* graphics, const ProgressBar* bar) {
    if (!bar->enabled || !bar->visible) return;
    const INT x = bar->x, y = bar->y;
    if (bar->trackImage) DrawImageAtOwnSize(graphics, bar->trackImage, x, y);
    if (bar->fillImage && bar->fillWidth > 0) {
        // The filled part, unscaled: its destination is exactly its source's size.
        DllExports::GdipDrawImageRectRectI(graphics, NativeImage(bar->fillImage), x, y,
                                           bar->fillWidth, bar->height, 0, 0, bar->fillWidth,
                                           bar->height, UnitPixel, nullptr, nullptr, nullptr);
    }
    if (bar->overlayImage) DrawImageAtOwnSize(graphics, bar->overlayImage, x, y);
}
