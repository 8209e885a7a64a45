// Conformance tests of pointer input: client coordinates in lParam, MK_* flags,
// capture, disabled windows, layered hit testing, input on the owning thread's queue,
// and the window manager's close request.
#include <windows.h>

#include <gtest/gtest.h>

#include "gdi32/dc_internal.h"
#include "msg_log.h"
#include "testing/win32_testing.h"
#include "support/lockstep.h"

using msglog::Msg;
using msglog::MsgP;
using win32_testing::InjectPointer;
using win32_testing::Pointer;

namespace {

// Shared by every test here and, in the thread test, by a second thread's window procedure; Log
// locks around each access, and tests call take() to empty it before the step they check.
msglog::Log logged;

// Keeps the log to the mouse range plus capture, close and user messages, so creation, painting
// and activation traffic never enters the compared sequences.
bool Interesting(UINT m) {
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_CAPTURECHANGED || m == WM_CLOSE ||
           m == WM_SYSCOMMAND || m == WM_DESTROY || m >= WM_USER;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Interesting(message)) logged.add(hwnd, message, wParam, lParam);
    if (message == WM_USER + 999) PostQuitMessage(0);
    // A nonzero GWLP_USERDATA marks a window whose procedure also logs, as WM_USER + 1, the id of
    // the thread it runs on; only the thread test sets it.
    if (message == WM_LBUTTONDOWN && GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0) {
        logged.add(hwnd, WM_USER + 1, GetCurrentThreadId(), 0);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* Class() {
    // The static initialiser registers the class once per process; later calls only repeat the
    // check and return the same name.
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"User32InputTest";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return L"User32InputTest";
}

// Dispatches only what is already queued and returns once the queue is empty, without waiting for
// more.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win32_testing::UsingMemoryDisplay());
        // A WS_POPUP window has no frame, so screen (100, 100) is client (0, 0) and the client
        // spans x 100..299 and y 100..199; that is why each expected lParam subtracts 100 from
        // both coordinates.
        hwnd = CreateWindowExW(0, Class(), L"", WS_POPUP, 100, 100, 200, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOW);
        Pump();
        // Discards what creating and showing the window logged, so each test starts from an empty
        // log.
        logged.take();
    }
    void TearDown() override {
        // Released before the destroy so that no test hands a capture on to the next.
        ReleaseCapture();
        DestroyWindow(hwnd);
        Pump();
    }
    HWND hwnd = nullptr;
};

TEST_F(InputTest, ButtonsAndMovesCarryClientCoordinatesAndKeyFlags) {
    struct Case {
        const char* name;
        Pointer kind;
        int x, y;
        WPARAM keys;
        UINT message;
    };
    const Case cases[] = {
        {"move", Pointer::Move, 150, 120, 0, WM_MOUSEMOVE},
        {"left down with shift", Pointer::LeftDown, 101, 199, MK_LBUTTON | MK_SHIFT, WM_LBUTTONDOWN},
        {"drag", Pointer::Move, 120, 130, MK_LBUTTON, WM_MOUSEMOVE},
        {"left up", Pointer::LeftUp, 120, 130, 0, WM_LBUTTONUP},
        {"right down with control", Pointer::RightDown, 299, 100, MK_RBUTTON | MK_CONTROL, WM_RBUTTONDOWN},
        {"right up", Pointer::RightUp, 299, 100, MK_CONTROL, WM_RBUTTONUP},
        {"middle down", Pointer::MiddleDown, 200, 150, MK_MBUTTON, WM_MBUTTONDOWN},
    };
    // Each case is injected and pumped on its own; e.g. the shift press at (101, 199) must arrive
    // as lParam (1, 99) with wParam MK_LBUTTON | MK_SHIFT, the keys given to InjectPointer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InjectPointer(c.kind, c.x, c.y, c.keys));
        Pump();
        EXPECT_TRUE(msglog::SameSequence(
            {MsgP(hwnd, c.message, c.keys, MAKELPARAM(c.x - 100, c.y - 100))}, logged.take()));
    }
    // The cursor follows the injected events, so the last case, the middle press at (200, 150),
    // leaves it there.
    POINT pt;
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, 200);
    EXPECT_EQ(pt.y, 150);
}

TEST_F(InputTest, CaptureRoutesInputOutsideTheWindowWithNegativeCoordinatesPacked) {
    // SetCapture returns the previous holder, null here because nobody had the capture.
    EXPECT_EQ(SetCapture(hwnd), nullptr);
    EXPECT_EQ(GetCapture(), hwnd);
    EXPECT_EQ(win32_testing::DisplayCaptureWindow(), hwnd) << "the display grabs the pointer";
    // Both points lie outside the window's rectangle and still reach it, only because it holds the
    // capture.
    ASSERT_TRUE(InjectPointer(Pointer::Move, 50, 80, MK_LBUTTON));
    ASSERT_TRUE(InjectPointer(Pointer::LeftUp, 400, 300, 0));
    Pump();
    auto log = logged.take();
    ASSERT_EQ(log.size(), 2u);
    // (-50, -20) packs as the unsigned 16-bit halves 65486 and 65516.
    EXPECT_EQ(LOWORD(log[0].lParam), 65486);
    EXPECT_EQ(HIWORD(log[0].lParam), 65516);
    EXPECT_EQ(static_cast<short>(LOWORD(log[0].lParam)), -50);
    // (400, 300) minus the origin (100, 100) gives client (300, 200), past the 200 by 100 client,
    // and still unclipped.
    EXPECT_EQ(log[1].lParam, MAKELPARAM(300, 200));
    EXPECT_EQ(log[1].message, static_cast<UINT>(WM_LBUTTONUP));

    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(win32_testing::DisplayCaptureWindow(), nullptr);
    // Releasing sends WM_CAPTURECHANGED with lParam 0, since no window takes the capture over.
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_CAPTURECHANGED, 0, 0)}, logged.take()));
    EXPECT_FALSE(InjectPointer(Pointer::LeftDown, 50, 80, MK_LBUTTON)) << "outside every window, nobody gets it";
}

TEST_F(InputTest, MovingTheCaptureTellsTheWindowThatLostIt) {
    HWND other = CreateWindowExW(0, Class(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetCapture(hwnd);
    // The old holder is returned and told of its loss, with the new holder's handle in lParam.
    EXPECT_EQ(SetCapture(other), hwnd);
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(other))},
                                     logged.take()));
    DestroyWindow(other);  // the capture ends with its window
    // Null, not hwnd: the earlier holder does not get the capture back when the new one goes.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, ADisabledWindowGetsNoMouseInputAndLosesTheCapture) {
    SetCapture(hwnd);
    // Disabling the holder releases its capture, as the next line checks.
    EnableWindow(hwnd, FALSE);
    EXPECT_EQ(GetCapture(), nullptr);
    // Drops the WM_CAPTURECHANGED logged by that release.
    logged.take();
    InjectPointer(Pointer::LeftDown, 150, 150, MK_LBUTTON);
    InjectPointer(Pointer::LeftUp, 150, 150, 0);
    Pump();
    // (150, 150) lies inside the disabled window, yet nothing is logged for either event.
    EXPECT_TRUE(logged.take().empty());
    EnableWindow(hwnd, TRUE);
    InjectPointer(Pointer::LeftDown, 150, 150, MK_LBUTTON);
    Pump();
    EXPECT_TRUE(msglog::SameSequence({Msg(hwnd, WM_LBUTTONDOWN)}, logged.take()));
}

// Input goes to a window as the thread takes it from its queue, as on Windows: a press and
// release queued before the window was disabled (a question opened on an earlier click)
// never reach it, and a window that took the capture meanwhile gets what was queued, in
// its own client coordinates.
TEST_F(InputTest, TheTargetAndTheDisabledCheckAreDecidedWhenInputIsRetrieved) {
    ASSERT_TRUE(InjectPointer(Pointer::LeftDown, 150, 150, MK_LBUTTON));
    ASSERT_TRUE(InjectPointer(Pointer::LeftUp, 150, 150, 0));
    // Disabled after the events were queued but before the pump retrieves them; since delivery is
    // decided at retrieval, both are dropped.
    EnableWindow(hwnd, FALSE);
    Pump();
    EXPECT_TRUE(msglog::SameSequence({}, logged.take())) << "input queued before the window was disabled";
    EnableWindow(hwnd, TRUE);

    // Never shown and far from (150, 150), so only the capture can bring it the press.
    HWND other = CreateWindowExW(0, Class(), L"", WS_POPUP, 400, 300, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(InjectPointer(Pointer::LeftDown, 150, 150, MK_LBUTTON));
    // Taken after the press was queued; at retrieval the press goes to this holder, (150, 150)
    // minus (400, 300) giving client (-250, -150).
    SetCapture(other);
    Pump();
    EXPECT_TRUE(msglog::SameSequence(
        {MsgP(other, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-250), static_cast<WORD>(-150)))},
        logged.take()));
    ReleaseCapture();
    DestroyWindow(other);
    logged.take();
}

TEST_F(InputTest, MovesNotYetRetrievedMergeIntoTheLatest) {
    // The first two moves are still queued when the next event comes and merge into one at (120,
    // 120), client (20, 20); the move after the press is not merged across it.
    InjectPointer(Pointer::Move, 110, 110, 0);
    InjectPointer(Pointer::Move, 120, 120, 0);
    InjectPointer(Pointer::LeftDown, 120, 120, MK_LBUTTON);
    InjectPointer(Pointer::Move, 130, 130, MK_LBUTTON);
    Pump();
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20)),
                                      MsgP(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20)),
                                      MsgP(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 30))},
                                     logged.take()));
}

TEST_F(InputTest, TransparentPixelsOfALayeredWindowLetThePointerThrough) {
    // Topmost, 20 by 10, at the same origin as hwnd, so it covers hwnd's client pixels (0..19,
    // 0..9).
    HWND layered = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, Class(), L"", WS_POPUP, 100, 100, 20, 10, nullptr,
                                   nullptr, nullptr, nullptr);
    ShowWindow(layered, SW_SHOW);
    HDC dc = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 20, 10);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    gdi32::Surface s;
    ASSERT_TRUE(gdi32::GetDCSurface(dc, &s));
    for (int y = 0; y < 10; ++y) {
        // Rows are stride bytes apart, so stride / 4 is the count of 32-bit pixels per row; only
        // columns 0..9 are written and the right ten are left as created.
        for (int x = 0; x < 10; ++x) s.pixels[y * (s.stride / 4) + x] = 0xFF000000;  // left half opaque
    }
    SIZE size{20, 10};
    POINT src{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // With ULW_ALPHA and AC_SRC_ALPHA each pixel's alpha comes from the bitmap, unscaled by the
    // constant 255; the test expects that alpha to decide hit testing too.
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, dc, &src, 0, &blend, ULW_ALPHA));
    Pump();
    logged.take();
    InjectPointer(Pointer::LeftDown, 105, 105, MK_LBUTTON);  // opaque: the layered window
    InjectPointer(Pointer::LeftDown, 115, 105, MK_LBUTTON);  // transparent: the window below
    Pump();
    // (105, 105) is layered client (5, 5); (115, 105) falls on an untouched column and reaches
    // hwnd as client (15, 5).
    EXPECT_TRUE(msglog::SameSequence({MsgP(layered, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)),
                                      MsgP(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 5))},
                                     logged.take()));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DestroyWindow(layered);
}

TEST_F(InputTest, CloseRequestFromTheDisplayClosesTheWindow) {
    ASSERT_TRUE(win32_testing::RequestClose(hwnd));
    // DefWindowProcW turns SC_CLOSE into WM_CLOSE and WM_CLOSE into destruction, giving the three
    // logged messages.
    Pump();
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0), Msg(hwnd, WM_CLOSE),
                                      Msg(hwnd, WM_DESTROY)},
                                     logged.take()));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(InputThreads, InputGoesToTheQueueOfTheWindowsThread) {
    // The window belongs to the thread that WindowThread runs, not to the test thread.
    lockstep::WindowThread other(Class());
    SetWindowLongPtrW(other.hwnd(), GWLP_USERDATA, 1);  // its procedure reports the thread it runs on
    ShowWindow(other.hwnd(), SW_SHOW);
    // Placed clear of the test windows, so (510, 520) is its client (10, 20).
    MoveWindow(other.hwnd(), 500, 500, 50, 50, FALSE);
    logged.take();
    ASSERT_TRUE(InjectPointer(Pointer::LeftDown, 510, 520, MK_LBUTTON));
    // Delivery happens on the other thread, so the test blocks on the shared log for that thread's
    // report instead of pumping its own queue.
    ASSERT_TRUE(logged.waitFor(WM_USER + 1));
    auto log = msglog::Only(logged.take(), {WM_LBUTTONDOWN, WM_USER + 1});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].lParam, MAKELPARAM(10, 20));
    // The report's wParam is the thread the procedure ran on, which must be the window's own
    // thread.
    EXPECT_EQ(static_cast<DWORD>(log[1].wParam), other.threadId());
    other.stop(__LINE__);
}

}  // namespace
