// The main window's nine skin images in the Installer context: four PNGs as they are,
// five nine-slice templates stretched to the sizes the window needs; released in the
// order of the context's fields.
#include "skin/main_window_picture.h"

#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "context/skin_resources.h"
#include "skin/skin_image.h"

using namespace Gdiplus;

void LoadMainSkin() {
    installer.bannerImage = LoadSkinImage(instanceHandle, kBannerPng);
    installer.closeGlyphImage = LoadSkinImage(instanceHandle, kCloseGlyphPng);
    installer.minimiseGlyphImage = LoadSkinImage(instanceHandle, kMinimiseGlyphPng);
    installer.progressFillImage = LoadSkinImage(instanceHandle, kProgressFillPng);

    // A missing template leaves its image null; whoever uses it skips it.
    installer.backgroundImage = LoadStateStrip(instanceHandle, kMainBackgroundPng, kMainWindowWidth,
                                               kMainWindowHeight, 23, 24, 24, 23, 1);
    installer.panelImage = LoadStateStrip(instanceHandle, kMainPanelPng, 540, 338, 3, 4, 4, 3, 1);
    installer.cancelButtonImage = LoadButtonStrip(instanceHandle, kGreyButtonPng, kNarrowButtonWidth);
    installer.trayButtonImage = LoadButtonStrip(instanceHandle, kBlueButtonPng, kWideButtonWidth);
    installer.progressTrackImage = LoadStateStrip(instanceHandle, kProgressTrackPng, 510, 10, 0, 15, 17, 0, 1);
}

namespace {

void ReleaseImage(Image*& image) {
    delete image;
    image = nullptr;
}

}  // namespace

void ReleaseMainSkin() {
    ReleaseImage(installer.bannerImage);
    ReleaseImage(installer.closeGlyphImage);
    ReleaseImage(installer.minimiseGlyphImage);
    ReleaseImage(installer.progressFillImage);
    ReleaseImage(installer.backgroundImage);
    ReleaseImage(installer.panelImage);
    ReleaseImage(installer.cancelButtonImage);
    ReleaseImage(installer.trayButtonImage);
    ReleaseImage(installer.progressTrackImage);
}
