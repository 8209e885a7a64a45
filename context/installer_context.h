// The Installer context: the one static record shared by the window thread, the
// Install worker, the download, the repaint and the message box.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "context/msg_box_record.h"
#include "context/progress_bar.h"
#include "context/relaxed.h"
#include "context/skin_element_record.h"

namespace boost {
class thread;
}

struct InstallerContext {
    // The stop-installing question's box. Read by the worker (its isOpen and window);
    // replaced by the window thread, which retires the old box instead of freeing it
    // while a worker may still be reading it (see dialogs/cancel_box.h).
    std::atomic<MsgBox*> cancelBox{nullptr};
    // This attempt's own folder for the package (see install/package_path.h), and the
    // package file in it.
    std::wstring packageFolder;
    std::wstring packagePath;
    // The package folder, held open so that nobody can rename or remove it during the
    // attempt; INVALID_HANDLE_VALUE when none is held. Worker and shutdown, never at once.
    HANDLE packageFolderHandle = INVALID_HANDLE_VALUE;
    Relaxed<int32_t> state{0};
    HWND mainWindow = nullptr;
    HDC drawDC = nullptr;
    std::wstring progressText;
    ProgressBar progress;
    SkinElement cancelButton;
    SkinElement trayButton;
    SkinElement closeGlyph;
    SkinElement minimiseGlyph;
    // The nine main-window skin images, released in this order.
    Gdiplus::Image* bannerImage = nullptr;
    Gdiplus::Image* closeGlyphImage = nullptr;
    Gdiplus::Image* minimiseGlyphImage = nullptr;
    Gdiplus::Image* progressFillImage = nullptr;
    Gdiplus::Image* backgroundImage = nullptr;
    Gdiplus::Image* panelImage = nullptr;
    Gdiplus::Image* cancelButtonImage = nullptr;
    Gdiplus::Image* trayButtonImage = nullptr;
    Gdiplus::Image* progressTrackImage = nullptr;
    boost::thread* workerThread = nullptr;
};

extern InstallerContext installer;
