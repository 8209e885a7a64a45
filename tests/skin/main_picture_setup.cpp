#include "tests/skin/main_picture_setup.h"

#include "app/main_window_creation.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "runtime/progress_lock.h"
#include "skin/main_window_picture.h"
#include "skin/skin_element.h"

namespace {

ULONG_PTR gdiplusToken = 0;

}  // namespace

bool StartMainPicture() {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr) != Gdiplus::Ok) return false;
    instanceHandle = GetModuleHandleW(nullptr);

    // The program's class name, window and back buffer; the test drives the picture
    // itself, so the class has no procedure of the program's and the controls no actions.
    RegisterWindowClass(instanceHandle, kMainWindowClass, DefWindowProcW);
    HWND window = CreateMainWindow(instanceHandle);
    if (!window) return false;
    CreateBackBuffer(window);
    SetUpMainPicture(window, nullptr, nullptr);

    // The range the worker gives the bar before it reports progress.
    setProgressWindow(&installer.progress, 0.0f, 1.0f);
    setProgressPosition(&installer.progress, 0);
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
