// The message box's picture. The buttons' click context is their own box, so each box's
// timer callback and button actions work on that box, whatever box another thread has
// open.
#include "dialogs/msg_box_picture.h"

#include "context/shell_globals.h"
#include "context/skin_resources.h"
#include "dialogs/msg_box_kinds.h"
#include "skin/draw.h"
#include "skin/gdiplus_handle.h"
#include "skin/skin_element.h"
#include "skin/skin_image.h"

using namespace Gdiplus;

namespace {

const UINT kBoxTimerPeriodMs = 30;

// The click context of both buttons is their own box.
void AnswerAndClose(void* context, uint8_t answer) {
    MsgBox* box = static_cast<MsgBox*>(context);
    if (!box) return;
    box->result = answer;
    SendMessageW(box->window, WM_CLOSE, 0, 0);
}

void YesAction(void* box) { AnswerAndClose(box, 1); }
void NoAction(void* box) { AnswerAndClose(box, 0); }

void CALLBACK BoxRefreshTick(HWND window, UINT, UINT_PTR timerId, DWORD) {
    if (timerId != kBoxTimerId) return;
    MsgBox* box = BoxOf(window);
    if (!box || !box->boxDC) return;
    GpGraphics* graphics = nullptr;
    DllExports::GdipCreateFromHDC(box->boxDC, &graphics);
    if (graphics) {
        DrawElement(graphics, &box->yesButton);
        DrawElement(graphics, &box->noButton);
    }
    PresentFrame(box->window, box->boxDC);
    if (graphics) DllExports::GdipDeleteGraphics(graphics);
}

}  // namespace

// Loads the images, lays out the buttons for the box's kind and draws the static
// picture into boxDC. Nothing reaches the screen before the first tick.
void FirstPaint(MsgBox* box) {
    box->boxBackground =
        LoadStateStrip(instanceHandle, kBoxBackgroundPng, kBoxWidth, kBoxHeight, 54, 25, 25, 26, 1);
    box->primaryButtonImage = LoadButtonStrip(instanceHandle, kBlueButtonPng, kNarrowButtonWidth);
    box->secondaryButtonImage = LoadButtonStrip(instanceHandle, kGreyButtonPng, kNarrowButtonWidth);
    box->iconImage = LoadSkinImage(instanceHandle, kBoxIconPng);

    // A kind the table does not hold asks nothing: the first kind's layout, no text.
    const KindLayout* found = FindKindLayout(box->kind);
    const KindLayout& layout = found ? *found : kKindLayouts[0];
    box->text = found ? layout.text : L"";
    for (int i = 0; i < 4; ++i) box->textRect[i] = layout.textRect[i];
    box->iconX = layout.iconX;
    box->iconY = layout.iconY;
    box->yesButtonImage = layout.yesIsPrimary ? box->primaryButtonImage : box->secondaryButtonImage;
    box->noButtonImage = layout.yesIsPrimary ? box->secondaryButtonImage : box->primaryButtonImage;

    // A box is shown once; fresh elements make sure no button keeps a strip of an
    // earlier showing.
    InitElement(&box->yesButton);
    InitElement(&box->noButton);
    LayoutCaptionedElement(&box->yesButton, box->yesButtonImage, 155, 137, kNarrowButtonWidth, kButtonHeight,
                           L"是", 0xFFFFFFFF, YesAction, box);
    LayoutCaptionedElement(&box->noButton, box->noButtonImage, 250, 137, kNarrowButtonWidth, kButtonHeight,
                           L"否", 0xFFFFFFFF, NoAction, box);

    GpGraphics* graphics = nullptr;
    DllExports::GdipCreateFromHDC(box->boxDC, &graphics);
    if (graphics) {
        if (box->boxBackground) {
            DllExports::GdipDrawImageI(graphics, NativeImage(box->boxBackground), 0, 0);
        }
        if (box->iconImage) {
            DllExports::GdipDrawImageI(graphics, NativeImage(box->iconImage), box->iconX,
                                       box->iconY);
        }
        DrawLabel(graphics, L"Tavlo热点安装", 0xFFFFFFFF, 30.0f, 28.0f, 90.0f, 15.0f);
        DrawLabel(graphics, box->text.c_str(), 0xFE666666, box->textRect[0], box->textRect[1],
                  box->textRect[2], box->textRect[3]);
    }
    SetTimer(box->window, kBoxTimerId, kBoxTimerPeriodMs, BoxRefreshTick);
    if (graphics) DllExports::GdipDeleteGraphics(graphics);
}

void ReleaseBoxImages(MsgBox* box) {
    delete box->boxBackground;
    box->boxBackground = nullptr;
    delete box->primaryButtonImage;
    box->primaryButtonImage = nullptr;
    delete box->secondaryButtonImage;
    box->secondaryButtonImage = nullptr;
    delete box->iconImage;
    box->iconImage = nullptr;
    box->yesButtonImage = nullptr;
    box->noButtonImage = nullptr;
}
