// The skinned message box's window procedure and modal loop: a layered, always-on-top
// 360 × 200 window with a question, an icon and the buttons 是 and 否, run as a nested
// modal loop on the thread that asks. Each box window carries its own record
// (GWLP_USERDATA), so its hit test and button actions work on that box. One box is open
// at a time, whatever thread asks: the question turn and the open-box list are
// dialogs/open_boxes.cpp, the kinds dialogs/msg_box_kinds.cpp, the picture
// dialogs/msg_box_picture.cpp.
#include "dialogs/msg_box.h"

#include "context/shell_globals.h"
#include "context/skin_resources.h"
#include "dialogs/msg_box_picture.h"
#include "dialogs/open_boxes.h"
#include "skin/back_buffer.h"
#include "skin/skin_element.h"
#include "skin/window_drag.h"

namespace {

// The drag of the one box open (one question at a time, see dialogs/open_boxes.h): each
// question starts with no drag, so one its box was closed in the middle of ends with it.
WindowDrag boxDrag;

// HandlePointer on both buttons, always both; true if either holds the point.
bool BoxHitTest(HWND window, int32_t x, int32_t y, int kind) {
    MsgBox* box = BoxOf(window);
    if (!box) return false;
    const bool onYes = HandlePointer(&box->yesButton, x, y, kind);
    const bool onNo = HandlePointer(&box->noButton, x, y, kind);
    return onYes || onNo;
}

// What asking changes outside the box record's own loop: the box is listed among the
// open boxes with the question turn and marked open, its owner disabled, its window, DC
// and pictures made. Put back whichever way showModal is left, the turn given back last.
// When it is left before its loop has ended (memory ran out while the box was being made
// or drawn), the owner is enabled again and a box window still there is destroyed, and
// the WM_QUIT of that destruction, which no loop of this box will take, is taken back
// unless an outer loop's was already waiting.
class AskedQuestion {
public:
    AskedQuestion(MsgBox* box, HWND owner) : box_(box), owner_(owner) {}
    ~AskedQuestion() { End(); }
    AskedQuestion(const AskedQuestion&) = delete;
    AskedQuestion& operator=(const AskedQuestion&) = delete;

    // The loop has ended: the box window is gone or taken down, the owner enabled.
    void Answered() { answered_ = true; }

    void End() {
        if (ended_) return;
        ended_ = true;
        HWND window = box_->window;
        if (!answered_) {
            EnableWindow(owner_, TRUE);
            if (window != nullptr && IsWindow(window)) {
                MSG quit;
                const bool outerQuitWaiting = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
                DestroyWindow(window);
                if (!outerQuitWaiting) PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
            }
        }
        if (window != nullptr) KillTimer(window, kBoxTimerId);
        ReleaseBoxImages(box_);
        if (box_->boxDC) DeleteDC(box_->boxDC);
        box_->boxDC = nullptr;
        if (box_->boxBitmap) DeleteObject(box_->boxBitmap);
        box_->boxBitmap = nullptr;
        box_->isOpen = 0;
        UnlistOpenBox(box_);
    }

private:
    MsgBox* box_;
    HWND owner_;
    bool answered_ = false;
    bool ended_ = false;
};

}  // namespace

bool showModal(MsgBox* box, HWND owner, MsgBoxKind kind) {
    // After the main window has gone nobody could answer, and while another thread asks
    // this one may not: 否 at once, nothing shown.
    box->window = nullptr;
    if (!ListOpenBox(box)) return false;
    AskedQuestion question(box, owner);
    boxDrag.dragging = 0;
    EnableWindow(owner, FALSE);

    RECT ownerRect = {0, 0, 0, 0};
    GetWindowRect(owner, &ownerRect);
    const int x = ownerRect.left + (ownerRect.right - ownerRect.left - kBoxWidth) / 2;
    const int y = ownerRect.top + (ownerRect.bottom - ownerRect.top - kBoxHeight) / 2;
    HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, L"QVMsgBoxWnd", nullptr, WS_POPUP,
                                  x, y, kBoxWidth, kBoxHeight, owner, nullptr, instanceHandle,
                                  nullptr);
    box->window = window;
    if (!window) {
        // No window, no loop to wait in: the owner is given back (AskedQuestion); 否.
        box->result = 0;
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
    question.Answered();
    question.End();

    const bool yes = box->result != 0;
    SetForegroundWindow(owner);
    return yes;
}

LRESULT CALLBACK MsgBoxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (HandleWindowPointer(&boxDrag, window, message, wParam, lParam, BoxHitTest)) return 0;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // The owner is usable again before the box goes away.
        EnableWindow(GetParent(window), TRUE);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT:
        // The box's frames come from its tick; validating keeps WM_PAINT from starving it.
        ValidateRect(window, nullptr);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
