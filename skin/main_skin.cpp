// The main window's nine skin images in the Installer context: four PNGs as they are,
// five nine-slice templates stretched to the sizes the window needs; released in the
// order of the context's fields.
#include "skin/main_window_picture.h"

#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "skin/skin_image.h"

using namespace Gdiplus;

void LoadMainSkin() {
    installer.bannerImage = LoadSkinImage(instanceHandle, 119);
    installer.closeGlyphImage = LoadSkinImage(instanceHandle, 115);
    installer.minimiseGlyphImage = LoadSkinImage(instanceHandle, 118);
    installer.progressFillImage = LoadSkinImage(instanceHandle, 116);

    // A missing template leaves its image null; whoever uses it skips it.
    Image* background = LoadSkinImage(instanceHandle, 111);
    installer.backgroundImage = BuildStateStrip(background, 580, 380, 23, 24, 24, 23, 1);
    Image* panel = LoadSkinImage(instanceHandle, 112);
    installer.panelImage = BuildStateStrip(panel, 540, 338, 3, 4, 4, 3, 1);
    Image* cancelButton = LoadSkinImage(instanceHandle, 114);
    installer.cancelButtonImage = BuildStateStrip(cancelButton, 300, 28, 0, 2, 2, 0, 4);
    Image* trayButton = LoadSkinImage(instanceHandle, 113);
    installer.trayButtonImage = BuildStateStrip(trayButton, 400, 28, 0, 2, 2, 0, 4);
    Image* progressTrack = LoadSkinImage(instanceHandle, 117);
    installer.progressTrackImage = BuildStateStrip(progressTrack, 510, 10, 0, 15, 17, 0, 1);

    delete background;
    delete panel;
    delete cancelButton;
    delete trayButton;
    delete progressTrack;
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
