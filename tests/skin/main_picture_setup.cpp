#include "tests/skin/main_picture_setup.h"

#include "app/main_window_creation.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "runtime/progress_lock.h"
#include "skin/main_window_picture.h"
#include "skin/skin_element.h"

namespace {

ULONG_PTR gdiplusToken = 0;
const WCHAR kClass[] = L"SkinTestMainWnd";

}  // namespace

bool StartMainPicture() {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr) != Gdiplus::Ok) return false;
    instanceHandle = GetModuleHandleW(nullptr);

    RegisterWindowClass(instanceHandle, kClass, DefWindowProcW);

    HWND window = CreateWindowExW(WS_EX_LAYERED, kClass, L"main picture", WS_POPUP, 100, 80, 580, 380,
                                  nullptr, nullptr, instanceHandle, nullptr);
    if (!window) return false;
    HDC windowDC = GetDC(window);
    backBufferDC = CreateCompatibleDC(windowDC);
    backBufferBitmap = CreateCompatibleBitmap(windowDC, 580, 380);
    SelectObject(backBufferDC, backBufferBitmap);
    ReleaseDC(window, windowDC);
    installer.mainWindow = window;
    installer.drawDC = backBufferDC;

    LoadMainSkin();
    LayoutCaptionedElement(&installer.cancelButton, installer.cancelButtonImage, 350, 317, 75, 28,
                           L"取消安装", 0xFFFFFFFF, nullptr, &installer);
    LayoutCaptionedElement(&installer.trayButton, installer.trayButtonImage, 445, 317, 100, 28,
                           L"最小化到托盘", 0xFFFFFFFF, nullptr, &installer);
    LayoutElement(&installer.closeGlyph, installer.closeGlyphImage, 536, 20, 24, 28, nullptr, &installer);
    LayoutElement(&installer.minimiseGlyph, installer.minimiseGlyphImage, 512, 20, 24, 28, nullptr,
                  &installer);

    ProgressBar& bar = installer.progress;
    bar.x = 35;
    bar.y = 287;
    bar.width = 510;
    bar.height = 10;
    bar.trackImage = installer.progressTrackImage;
    bar.fillImage = installer.progressFillImage;
    bar.rangeMin = 0;
    bar.rangeMax = 510;
    bar.step = 1;
    bar.enabled = 1;
    bar.visible = 1;
    setProgressWindow(&bar, 0.0f, 1.0f);
    setProgressPosition(&bar, 0);

    DrawFirstFrame();
    InitializeCriticalSection(&progressLock);
    return installer.bannerImage && installer.closeGlyphImage && installer.minimiseGlyphImage &&
           installer.progressFillImage && installer.backgroundImage && installer.panelImage &&
           installer.cancelButtonImage && installer.trayButtonImage && installer.progressTrackImage;
}

void StopMainPicture() {
    DeleteCriticalSection(&progressLock);
    if (installer.mainWindow) DestroyWindow(installer.mainWindow);
    installer.mainWindow = nullptr;
    DeleteDC(backBufferDC);
    DeleteObject(backBufferBitmap);
    backBufferDC = nullptr;
    backBufferBitmap = nullptr;
    installer.drawDC = nullptr;
    ReleaseMainSkin();
    installer.progress.trackImage = nullptr;
    installer.progress.fillImage = nullptr;
    // The elements point at the strips just released: back to their constructed state.
    InitElement(&installer.cancelButton);
    InitElement(&installer.trayButton);
    InitElement(&installer.closeGlyph);
    InitElement(&installer.minimiseGlyph);
    Gdiplus::GdiplusShutdown(gdiplusToken);
}

void ShowProgress(int position) {
    EnterCriticalSection(&progressLock);
    setProgressPosition(&installer.progress, position);
    LeaveCriticalSection(&progressLock);
}
