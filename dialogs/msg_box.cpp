// The skinned message box: a layered, always-on-top 360 × 200 window with a question,
// an icon and the buttons 是 and 否, run as a nested modal loop on the thread that asks.
// The box's timer callback, hit test and button actions work on activeBox, the box
// whose showModal started last; only one box is open at a time.
#include "dialogs/msg_box.h"

#include "context/shell_globals.h"
#include "skin/back_buffer.h"
#include "skin/draw.h"
#include "skin/gdiplus_handle.h"
#include "skin/skin_image.h"

using namespace Gdiplus;

namespace {

const int kBoxWidth = 360;
const int kBoxHeight = 200;
const UINT_PTR kBoxTimerId = 1;
const UINT kBoxTimerPeriodMs = 30;

// Written by showModal on the asking thread, read by that box's own callbacks.
Relaxed<MsgBox*> activeBox{nullptr};
// Drag of the box window; only the open box's thread touches it.
Relaxed<uint8_t> boxDragging{0};
POINT boxDragAnchor = {0, 0};

struct KindLayout {
    const WCHAR* text;
    float textRect[4];
    int32_t iconX, iconY;
    bool yesIsPrimary;  // the blue strip is 是; otherwise it is 否
};

const KindLayout kKindLayouts[] = {
    {L"Tavlo热点未安装完成，是否停止安装？", {89, 95, 220, 15}, 46, 85, false},
    {L"安装失败，是否重新安装？", {118, 95, 180, 15}, 66, 85, true},
    {L"Tavlo热点正在运行中，需退出后进行安装，是否继续？", {89, 88, 220, 30}, 46, 85, true},
};

void AnswerAndClose(uint8_t answer) {
    MsgBox* box = activeBox;
    if (!box) return;
    box->result = answer;
    SendMessageW(box->window, WM_CLOSE, 0, 0);
}

void YesAction(void*) { AnswerAndClose(1); }
void NoAction(void*) { AnswerAndClose(0); }

Image* BuildFromTemplate(int id, int width, int height, int top, int left, int right, int bottom,
                         int frames) {
    Image* templateImage = LoadSkinImage(instanceHandle, id);
    Image* strip = BuildStateStrip(templateImage, width, height, top, left, right, bottom, frames);
    delete templateImage;
    return strip;
}

void CALLBACK BoxRefreshTick(HWND, UINT, UINT_PTR timerId, DWORD) {
    if (timerId != kBoxTimerId) return;
    MsgBox* box = activeBox;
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

// Loads the images, lays out the buttons for the box's kind and draws the static
// picture into boxDC. Nothing reaches the screen before the first tick.
void FirstPaint(MsgBox* box) {
    box->boxBackground = BuildFromTemplate(120, kBoxWidth, kBoxHeight, 54, 25, 25, 26, 1);
    box->primaryButtonImage = BuildFromTemplate(113, 300, 28, 0, 2, 2, 0, 4);
    box->secondaryButtonImage = BuildFromTemplate(114, 300, 28, 0, 2, 2, 0, 4);
    box->iconImage = LoadSkinImage(instanceHandle, 125);

    const int32_t kindIndex = static_cast<int32_t>(box->kind);
    const bool known = kindIndex >= 0 && kindIndex < 3;
    const KindLayout& layout = kKindLayouts[known ? kindIndex : 0];
    box->text = known ? layout.text : L"";
    for (int i = 0; i < 4; ++i) box->textRect[i] = layout.textRect[i];
    box->iconX = layout.iconX;
    box->iconY = layout.iconY;
    box->yesButtonImage = layout.yesIsPrimary ? box->primaryButtonImage : box->secondaryButtonImage;
    box->noButtonImage = layout.yesIsPrimary ? box->secondaryButtonImage : box->primaryButtonImage;

    // A box is shown once; fresh elements make sure no button keeps a strip of an
    // earlier showing.
    InitElement(&box->yesButton);
    InitElement(&box->noButton);
    LayoutCaptionedElement(&box->yesButton, box->yesButtonImage, 155, 137, 75, 28, L"是",
                           0xFFFFFFFF, YesAction, box);
    LayoutCaptionedElement(&box->noButton, box->noButtonImage, 250, 137, 75, 28, L"否", 0xFFFFFFFF,
                           NoAction, box);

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

// HandlePointer on both buttons, always both; true if either holds the point.
bool BoxHitTest(int32_t x, int32_t y, int kind) {
    MsgBox* box = activeBox;
    if (!box) return false;
    const bool onYes = HandlePointer(&box->yesButton, x, y, kind);
    const bool onNo = HandlePointer(&box->noButton, x, y, kind);
    return onYes || onNo;
}

void BoxDragStep(HWND window) {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    const LONG deltaX = cursor.x - boxDragAnchor.x;
    const LONG deltaY = cursor.y - boxDragAnchor.y;
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    MoveWindow(window, rect.left + deltaX, rect.top + deltaY, rect.right - rect.left,
               rect.bottom - rect.top, TRUE);
    UpdateWindow(window);
    boxDragAnchor = cursor;
}

}  // namespace

bool showModal(MsgBox* box, HWND owner, MsgBoxKind kind) {
    EnableWindow(owner, FALSE);
    activeBox = box;
    box->isOpen = 1;

    RECT ownerRect = {0, 0, 0, 0};
    GetWindowRect(owner, &ownerRect);
    const int x = ownerRect.left + (ownerRect.right - ownerRect.left - kBoxWidth) / 2;
    const int y = ownerRect.top + (ownerRect.bottom - ownerRect.top - kBoxHeight) / 2;
    HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, L"QVMsgBoxWnd", nullptr, WS_POPUP,
                                  x, y, kBoxWidth, kBoxHeight, owner, nullptr, instanceHandle,
                                  nullptr);
    box->window = window;
    if (!window) {
        // No window, no loop to wait in: give the owner back and answer 否.
        box->result = 0;
        box->isOpen = 0;
        EnableWindow(owner, TRUE);
        return false;
    }

    HDC windowDC = GetDC(window);
    box->boxDC = CreateCompatibleDC(windowDC);
    box->boxBitmap = CreateBackBufferBitmap(windowDC, kBoxWidth, kBoxHeight);
    if (box->boxDC && box->boxBitmap) SelectObject(box->boxDC, box->boxBitmap);
    if (windowDC) ReleaseDC(window, windowDC);

    box->kind = kind;
    FirstPaint(box);

    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    // Ends on the WM_QUIT that the box posts when it is destroyed (-1 is an error, not
    // a message, and ends it too).
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (IsWindow(window)) {
        // The WM_QUIT was meant for an outer loop of this thread, not for the box: take
        // the box down (its WM_DESTROY quits again) and hand the quit on with its code.
        EnableWindow(owner, TRUE);
        DestroyWindow(window);
        PostQuitMessage(static_cast<int>(message.wParam));
    }

    KillTimer(window, kBoxTimerId);
    ReleaseBoxImages(box);
    if (box->boxDC) DeleteDC(box->boxDC);
    box->boxDC = nullptr;
    if (box->boxBitmap) DeleteObject(box->boxBitmap);
    box->boxBitmap = nullptr;

    const bool yes = box->result != 0;
    box->isOpen = 0;
    SetForegroundWindow(owner);
    return yes;
}

LRESULT CALLBACK MsgBoxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const int32_t x = LOWORD(lParam);
    const int32_t y = HIWORD(lParam);
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // The owner is usable again before the box goes away.
        EnableWindow(GetParent(window), TRUE);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT:
        return 0;
    case WM_MOUSEMOVE:
        if (!boxDragging) {
            BoxHitTest(x, y, PointerMove);
        } else if (wParam == MK_LBUTTON) {
            BoxDragStep(window);
        }
        return 0;
    case WM_LBUTTONDOWN:
        SetCapture(window);
        if (!BoxHitTest(x, y, PointerDown) && !boxDragging) {
            GetCursorPos(&boxDragAnchor);
            boxDragging = 1;
        }
        return 0;
    case WM_LBUTTONUP:
        ReleaseCapture();
        BoxHitTest(x, y, PointerUp);
        boxDragging = 0;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
