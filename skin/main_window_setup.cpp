// The main window's picture set up on a window and its back buffer: the skin loaded into
// the Installer context, the four controls laid out, the progress bar placed and the
// first frame drawn. The program's content set-up calls it, and so do the picture tests
// and the repaint benchmark, so that they see the program's own layout.
#include "skin/main_window_picture.h"

#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "context/skin_resources.h"
#include "skin/skin_element.h"

namespace {

const Gdiplus::ARGB kWhite = 0xFFFFFFFF;

void LayOutControls(ClickAction onCancel, ClickAction onMinimise) {
    LayoutCaptionedElement(&installer.cancelButton, installer.cancelButtonImage, 350, 317, kNarrowButtonWidth,
                           kButtonHeight, L"取消安装", kWhite, onCancel, &installer);
    LayoutCaptionedElement(&installer.trayButton, installer.trayButtonImage, 445, 317, kWideButtonWidth,
                           kButtonHeight, L"最小化到托盘", kWhite, onMinimise, &installer);
    LayoutElement(&installer.closeGlyph, installer.closeGlyphImage, 536, 20, 24, 28, onCancel, &installer);
    LayoutElement(&installer.minimiseGlyph, installer.minimiseGlyphImage, 512, 20, 24, 28, onMinimise,
                  &installer);
}

// The bar is drawn only when both of its images loaded; otherwise the record keeps its
// construction values and stays invisible.
void SetUpProgressBar() {
    if (installer.progressTrackImage == nullptr || installer.progressFillImage == nullptr) return;
    ProgressBar& bar = installer.progress;
    bar.x = 35;
    bar.y = 287;
    bar.width = 510;
    bar.height = 10;
    bar.trackImage = installer.progressTrackImage;
    bar.fillImage = installer.progressFillImage;
    bar.overlayImage = nullptr;
    bar.position = 0;
    bar.rangeMax = 510;
    bar.rangeMin = 0;
    bar.ceiling = 0;
    bar.floor = 0;
    bar.step = 1;
    bar.fillWidth = 0;
    bar.percent = 0;
    bar.enabled = 1;
    bar.visible = 1;
}

}  // namespace

void SetUpMainPicture(HWND window, ClickAction onCancel, ClickAction onMinimise) {
    installer.mainWindow = window;
    installer.drawDC = backBufferDC;
    LoadMainSkin();
    LayOutControls(onCancel, onMinimise);
    SetUpProgressBar();
    DrawFirstFrame();
}
