// The skinned message box: a layered, always-on-top 360 × 200 window with a question,
// an icon and the buttons 是 and 否, run as a nested modal loop on the thread that asks.
// Each box window carries its own record (GWLP_USERDATA), so its timer callback, hit
// test and button actions work on that box, whatever box another thread has open.
//
// Open boxes are also listed process-wide: when the main window goes away, its
// shutdown withdraws a question the worker still has open before it waits for the
// worker, and no new question is asked after that.
#include "dialogs/msg_box.h"

#include <algorithm>
#include <mutex>
#include <vector>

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

// Drag of a box window: one pointer drags at most one box at a time.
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

// The boxes from the start of their showModal to the end of its loop, and whether
// questions have been withdrawn for good.
struct OpenBoxes {
    std::mutex mutex;
    std::vector<MsgBox*> boxes;
    bool withdrawn = false;
};

OpenBoxes& TheOpenBoxes() {
    static OpenBoxes* open = new OpenBoxes();
    return *open;
}

// False, and nothing listed, once questions are withdrawn.
bool ListOpenBox(MsgBox* box) {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    if (open.withdrawn) return false;
    open.boxes.push_back(box);
    return true;
}

void UnlistOpenBox(MsgBox* box) {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    open.boxes.erase(std::remove(open.boxes.begin(), open.boxes.end(), box), open.boxes.end());
}

bool QuestionsWithdrawn() {
    OpenBoxes& open = TheOpenBoxes();
    std::lock_guard<std::mutex> lock(open.mutex);
    return open.withdrawn;
}

// The record of a box window; null before showModal has attached it.
MsgBox* BoxOf(HWND window) { return reinterpret_cast<MsgBox*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The click context of both buttons is their own box.
void AnswerAndClose(void* context, uint8_t answer) {
    MsgBox* box = static_cast<MsgBox*>(context);
    if (!box) return;
    box->result = answer;
    SendMessageW(box->window, WM_CLOSE, 0, 0);
}

void YesAction(void* box) { AnswerAndClose(box, 1); }
void NoAction(void* box) { AnswerAndClose(box, 0); }

Image* BuildFromTemplate(int id, int width, int height, int top, int left, int right, int bottom,
                         int frames) {
    Image* templateImage = LoadSkinImage(instanceHandle, id);
    Image* strip = BuildStateStrip(templateImage, width, height, top, left, right, bottom, frames);
    delete templateImage;
    return strip;
}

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
bool BoxHitTest(HWND window, int32_t x, int32_t y, int kind) {
    MsgBox* box = BoxOf(window);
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
    // After the main window has gone nobody could answer: 否 at once, nothing shown.
    if (!ListOpenBox(box)) return false;
    EnableWindow(owner, FALSE);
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
        UnlistOpenBox(box);
        EnableWindow(owner, TRUE);
        return false;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(box));

    HDC windowDC = GetDC(window);
    box->boxDC = CreateCompatibleDC(windowDC);
    box->boxBitmap = CreateBackBufferBitmap(windowDC, kBoxWidth, kBoxHeight);
    if (box->boxDC && box->boxBitmap) SelectObject(box->boxDC, box->boxBitmap);
    if (windowDC) ReleaseDC(window, windowDC);

    box->kind = kind;
    FirstPaint(box);

    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // A withdrawal made while the window was being created found nothing to close.
    if (QuestionsWithdrawn()) SendMessageW(window, WM_CLOSE, 0, 0);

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
    } else if (!IsWindow(owner)) {
        // The owner was destroyed under this loop and its quit merged with the box's
        // own: hand it on, or the outer loop would wait for ever with no window.
        PostQuitMessage(static_cast<int>(message.wParam));
    }
    UnlistOpenBox(box);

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
            BoxHitTest(window, x, y, PointerMove);
        } else if (wParam == MK_LBUTTON) {
            BoxDragStep(window);
        }
        return 0;
    case WM_LBUTTONDOWN:
        SetCapture(window);
        if (!BoxHitTest(window, x, y, PointerDown) && !boxDragging) {
            GetCursorPos(&boxDragAnchor);
            boxDragging = 1;
        }
        return 0;
    case WM_LBUTTONUP:
        ReleaseCapture();
        BoxHitTest(window, x, y, PointerUp);
        boxDragging = 0;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void WithdrawQuestions() {
    OpenBoxes& open = TheOpenBoxes();
    std::vector<HWND> windows;
    // A box listed a moment ago may still be creating its window, which on Windows
    // talks to the owner's thread; serve that thread's sent messages until it is
    // made (bounded: a box that never gets a window answers 否 by itself).
    for (int tries = 0;; ++tries) {
        bool creating = false;
        {
            std::lock_guard<std::mutex> lock(open.mutex);
            open.withdrawn = true;
            windows.clear();
            for (MsgBox* box : open.boxes) {
                HWND window = box->window;
                if (window != nullptr) {
                    windows.push_back(window);
                } else {
                    creating = true;
                }
            }
        }
        if (!creating || tries >= 1000) break;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(1);
    }
    for (HWND window : windows) SendMessageW(window, WM_CLOSE, 0, 0);
}
