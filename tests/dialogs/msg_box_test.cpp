// The skinned message box driven as a user would: showModal runs its nested loop on
// the test thread while a driver thread waits for the box's first frame, reads it and
// injects pointer input at screen positions (or closes the box from outside).
#include <gtest/gtest.h>

#include <unistd.h>

#include <windows.h>
#include <gdiplus.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_creation.h"
#include "context/shell_globals.h"
#include "dialogs/msg_box.h"
#include "dialogs/msg_box_kinds.h"
#include "dialogs/open_boxes.h"
#include "support/lockstep.h"
#include "testing/win32_testing.h"
#include "tests/skin/frame_probe.h"

namespace {

const WCHAR kOwnerClass[] = L"BoxTestOwnerWnd";
const int kOwnerX = 100, kOwnerY = 80;
// The box is centred on the 580 × 380 owner.
const int kBoxX = kOwnerX + (580 - 360) / 2, kBoxY = kOwnerY + (380 - 200) / 2;
const POINT kYes = {192, 151}, kNo = {287, 151}, kBody = {60, 170};

// Finite waits: a box that never shows fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Serve messages sent to this thread's windows meanwhile (the owner's WM_ENABLE).
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The owner's log of WM_ENABLE: for each, whether it enabled and whether the box
// window still existed at that moment.
struct EnableRecord {
    bool enabled;
    bool boxAlive;
};
std::vector<EnableRecord> enableLog;
std::atomic<HWND> watchedBox{nullptr};

// Asks the owner's thread to end its message loop, as a main window's WM_DESTROY does.
const UINT kQuitThreadLoop = WM_APP + 1;
// Asks the owner to destroy itself; its WM_DESTROY then ends the thread's loop.
const UINT kDestroyOwner = WM_APP + 2;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENABLE) enableLog.push_back({wParam != 0, IsWindow(watchedBox.load()) != FALSE});
    if (message == kQuitThreadLoop) PostQuitMessage(7);
    if (message == kDestroyOwner) DestroyWindow(window);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

class MsgBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token_, &input, nullptr));
        instanceHandle = GetModuleHandleW(nullptr);
        ASSERT_TRUE(RegisterWindowClass(instanceHandle, kMsgBoxClass, MsgBoxWndProc));
        ASSERT_TRUE(RegisterWindowClass(instanceHandle, kOwnerClass, OwnerProc));
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }

    void SetUp() override {
        owner_ = CreateWindowExW(WS_EX_LAYERED, kOwnerClass, L"owner", WS_POPUP, kOwnerX, kOwnerY, 580, 380,
                                 nullptr, nullptr, instanceHandle, nullptr);
        ASSERT_NE(nullptr, owner_);
        enableLog.clear();
    }
    void TearDown() override {
        if (IsWindow(owner_)) DestroyWindow(owner_);
        // The owner's WM_DESTROY quits; no loop follows here to take it.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Runs showModal on this thread with `drive` on a driver thread once the box's
    // first frame is on the display; returns the answer.
    bool Ask(MsgBox* box, MsgBoxKind kind, const std::function<void(MsgBox*)>& drive) {
        std::thread driver([&] {
            const bool shown = WaitFor([&] { return box->isOpen && box->window && Presented(box->window); });
            EXPECT_TRUE(shown) << "the box never presented a frame";
            if (!shown) {
                if (box->window) PostMessageW(box->window, WM_CLOSE, 0, 0);
                return;
            }
            watchedBox = box->window;
            drive(box);
        });
        const bool answer = showModal(box, owner_, kind);
        driver.join();
        return answer;
    }

    static void Click(POINT client) {
        InjectPointer(Pointer::Move, kBoxX + client.x, kBoxY + client.y, false);
        InjectPointer(Pointer::LeftDown, kBoxX + client.x, kBoxY + client.y, true);
        InjectPointer(Pointer::LeftUp, kBoxX + client.x, kBoxY + client.y, false);
    }

    static ULONG_PTR token_;
    HWND owner_ = nullptr;
};

ULONG_PTR MsgBoxTest::token_ = 0;

bool IsInk(uint32_t p) {
    return Red(p) < 0xE0 && std::abs(Red(p) - Green(p)) < 10 && std::abs(Red(p) - Blue(p)) < 10;
}

// Rows of the body (between the header band and the buttons) that hold grey ink in
// columns [x0, x1).
std::vector<int> InkRows(const Frame& frame, int x0, int x1) {
    std::vector<int> rows;
    for (int y = 50; y < 135; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (IsInk(frame.at(x, y))) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

TEST_F(MsgBoxTest, EachKindShowsItsTextIconAndBlueButton) {
    struct Case {
        const char* name;
        MsgBoxKind kind;
        const wchar_t* text;
        float rect[4];
        POINT icon;
        bool yesIsBlue;
        int lines;
    } cases[] = {
        {"StopInstall", StopInstall, L"Tavlo热点未安装完成，是否停止安装？", {89, 95, 220, 15}, {46, 85}, false, 1},
        {"Reinstall", Reinstall, L"安装失败，是否重新安装？", {118, 95, 180, 15}, {66, 85}, true, 1},
        {"ProductRunning", ProductRunning, L"Tavlo热点正在运行中，需退出后进行安装，是否继续？", {89, 88, 220, 30},
         {46, 85}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBox box;
        Frame frame;
        const bool answer = Ask(&box, c.kind, [&](MsgBox* b) {
            EXPECT_TRUE(LastFrame(b->window, &frame));
            SaveFrame(b->window, std::string("box_") + c.name);
            win32_testing::WindowInfo info;
            EXPECT_TRUE(win32_testing::GetWindowInfo(b->window, &info));
            EXPECT_TRUE(info.topmost);
            EXPECT_TRUE(info.layered);
            EXPECT_TRUE(info.visible);
            EXPECT_EQ(L"QVMsgBoxWnd", info.className);
            EXPECT_EQ(owner_, info.owner);
            SendMessageW(b->window, WM_CLOSE, 0, 0);
        });
        EXPECT_FALSE(answer);
        EXPECT_EQ(std::wstring(c.text), box.text);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.rect[i], box.textRect[i]);
        EXPECT_EQ(c.icon.x, box.iconX);
        EXPECT_EQ(c.icon.y, box.iconY);
        ASSERT_EQ(360, frame.width);
        ASSERT_EQ(200, frame.height);

        // Ink only inside the text rectangle; as many line bands as expected.
        const int left = static_cast<int>(c.rect[0]), top = static_cast<int>(c.rect[1]);
        const int right = left + static_cast<int>(c.rect[2]), bottom = top + static_cast<int>(c.rect[3]);
        const std::vector<int> rows = InkRows(frame, c.icon.x + 31, 340);
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(rows.front(), top);
        EXPECT_LT(rows.back(), bottom);
        int bands = 1;
        for (size_t i = 1; i < rows.size(); ++i) bands += rows[i] > rows[i - 1] + 1 ? 1 : 0;
        EXPECT_EQ(c.lines, bands);
        for (int y = top; y < bottom; ++y) {
            for (int x = c.icon.x + 31; x < 340; ++x) {
                if (x < left || x >= right) {
                    EXPECT_FALSE(IsInk(frame.at(x, y))) << "ink outside at " << x << "," << y;
                }
            }
        }
        // The orange icon at its place.
        const uint32_t icon = frame.at(c.icon.x + 5, c.icon.y + 15);
        EXPECT_GT(Red(icon), 0xC0) << std::hex << icon;
        EXPECT_LT(Blue(icon), 0x60) << std::hex << icon;
        // The blue strip (#00C3F4) on 是 or 否, the grey one (#C5C5C5) on the other.
        const uint32_t yes = frame.at(159, 142), no = frame.at(254, 142);
        EXPECT_TRUE(Near(c.yesIsBlue ? yes : no, 0x00C3F4, 24)) << std::hex << yes << " " << no;
        EXPECT_TRUE(Near(c.yesIsBlue ? no : yes, 0xC5C5C5, 24)) << std::hex << yes << " " << no;
        // Title in the blue band.
        EXPECT_GT(Blue(frame.at(200, 35)) - Red(frame.at(200, 35)), 80);
        EXPECT_EQ(0, box.isOpen);
        EXPECT_EQ(nullptr, box.boxBackground);
        EXPECT_EQ(nullptr, box.iconImage);
        EXPECT_EQ(nullptr, box.primaryButtonImage);
        EXPECT_EQ(nullptr, box.secondaryButtonImage);
    }
}

// Each row of the kind table is shown for its kind, however many rows there are; a kind
// with no row asks nothing (no text, the first row's places) and answers like any box.
TEST_F(MsgBoxTest, TheKindTableDecidesWhatEachKindShows) {
    std::vector<KindLayout> expected(kKindLayouts, kKindLayouts + kKindCount);
    for (int unknown : {-1, static_cast<int>(kKindCount), 1000}) {
        KindLayout none = kKindLayouts[0];
        none.kind = static_cast<MsgBoxKind>(unknown);
        none.text = L"";
        expected.push_back(none);
    }
    for (const KindLayout& row : expected) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(row.kind));
        MsgBox box;
        const bool answer = Ask(&box, row.kind, [&](MsgBox*) { Click(kYes); });
        EXPECT_TRUE(answer);
        EXPECT_EQ(std::wstring(row.text), box.text);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(row.textRect[i], box.textRect[i]);
        EXPECT_EQ(row.iconX, box.iconX);
        EXPECT_EQ(row.iconY, box.iconY);
    }
}

TEST_F(MsgBoxTest, PointerBehaviour) {
    struct Case {
        const char* name;
        std::function<void()> before;  // runs while the box is open; must leave it open
        POINT finalClick;
        bool answer;
    } cases[] = {
        {"是", [] {}, kYes, true},
        {"否", [] {}, kNo, false},
        {"press and release outside the buttons, then 是",
         [] { Click(kBody); }, kYes, true},
        {"press on 是, release outside it",
         [] {
             InjectPointer(Pointer::LeftDown, kBoxX + kYes.x, kBoxY + kYes.y, true);
             InjectPointer(Pointer::Move, kBoxX + 60, kBoxY + 170, true);
             InjectPointer(Pointer::LeftUp, kBoxX + 60, kBoxY + 170, false);
         },
         kNo, false},
        {"press on 否, release outside it, then 是",
         [] {
             InjectPointer(Pointer::LeftDown, kBoxX + kNo.x, kBoxY + kNo.y, true);
             InjectPointer(Pointer::LeftUp, kBoxX + 340, kBoxY + 190, false);
         },
         kYes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBox box;
        const bool answer = Ask(&box, StopInstall, [&](MsgBox* b) {
            EXPECT_FALSE(IsWindowEnabled(owner_)) << "owner usable while the box is open";
            c.before();
            Click(c.finalClick);
        });
        EXPECT_EQ(c.answer, answer);
        EXPECT_TRUE(IsWindowEnabled(owner_));
        EXPECT_FALSE(IsWindow(box.window));
    }
}

TEST_F(MsgBoxTest, KeysDoNotAnswer) {
    // Enter and Escape reach the box before the click; the click still decides.
    for (POINT click : {kYes, kNo}) {
        MsgBox box;
        const bool answer = Ask(&box, Reinstall, [&](MsgBox* b) {
            const WPARAM kReturn = 0x0D, kEscape = 0x1B;  // VK_RETURN, VK_ESCAPE
            for (WPARAM key : {kReturn, kEscape}) {
                PostMessageW(b->window, WM_KEYDOWN, key, 0);
                PostMessageW(b->window, WM_CHAR, key, 0);
                PostMessageW(b->window, WM_KEYUP, key, 0);
            }
            Click(click);
        });
        EXPECT_EQ(click.x == kYes.x, answer);
    }
}

TEST_F(MsgBoxTest, AnInvalidatedBoxValidates) {
    // Windows makes WM_PAINT, ahead of every timer, until the window validates: a box
    // that answered it without validating would never run its 30 ms tick again.
    MsgBox box;
    bool validated = false;
    const bool answer = Ask(&box, StopInstall, [&](MsgBox* b) {
        ASSERT_TRUE(InvalidateRect(b->window, nullptr, FALSE));
        validated = WaitFor([&] { return !GetUpdateRect(b->window, nullptr, FALSE); });
        Click(kYes);
    });
    EXPECT_TRUE(validated) << "WM_PAINT left the box invalid";
    EXPECT_TRUE(answer);
}

TEST_F(MsgBoxTest, OutsideCloseAnswersNoAndOwnerIsEnabledBeforeTheBoxGoes) {
    MsgBox box;
    const bool answer = Ask(&box, StopInstall, [&](MsgBox* b) {
        EXPECT_EQ(1, b->isOpen);
        SendMessageW(b->window, WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(0, box.isOpen);
    ASSERT_FALSE(enableLog.empty());
    EXPECT_FALSE(enableLog.front().enabled);
    EXPECT_TRUE(enableLog.back().enabled);
    EXPECT_TRUE(enableLog.back().boxAlive) << "owner enabled only after the box window was destroyed";
}

TEST_F(MsgBoxTest, DragMovesTheBoxOnlyWithTheLeftButtonAlone) {
    // A drag step reads the cursor's current position, so each event waits until the box
    // has taken the one before it, as a hand would.
    MsgBox box;
    RECT afterDrag = {}, afterShiftMove = {}, afterRelease = {};
    auto boxAt = [](HWND window, int left, int top) {
        return WaitFor([=] {
            RECT r;
            GetWindowRect(window, &r);
            return r.left == left && r.top == top;
        });
    };
    const bool answer = Ask(&box, StopInstall, [&](MsgBox* b) {
        const int x = kBoxX + kBody.x, y = kBoxY + kBody.y;
        HWND window = b->window;
        InjectPointer(Pointer::LeftDown, x, y, true);
        EXPECT_TRUE(WaitFor([=] { return win32_testing::DisplayCaptureWindow() == window; }));
        InjectPointer(Pointer::Move, x + 30, y + 20, true);
        EXPECT_TRUE(boxAt(window, kBoxX + 30, kBoxY + 20));
        GetWindowRect(window, &afterDrag);
        // With Shift held as well the box stays and the anchor stays where it was: the
        // next left-only move goes by the whole distance since the last step.
        InjectPointer(Pointer::Move, x + 50, y + 50, true, true);
        InjectPointer(Pointer::Move, x + 40, y + 25, true);
        EXPECT_TRUE(boxAt(window, kBoxX + 40, kBoxY + 25));
        GetWindowRect(window, &afterShiftMove);
        InjectPointer(Pointer::LeftUp, x + 40, y + 25, false);
        EXPECT_TRUE(WaitFor([] { return win32_testing::DisplayCaptureWindow() == nullptr; }));
        // A move over 是 after the release hovers it instead of dragging, even with the
        // left button reported held.
        InjectPointer(Pointer::Move, kBoxX + 40 + kYes.x, kBoxY + 25 + kYes.y, true);
        EXPECT_TRUE(WaitFor([&] {
            Frame frame;
            return LastFrame(window, &frame) && Near(frame.at(159, 142), 0x08CDFF, 24);
        })) << "no hover after the drag ended";
        GetWindowRect(window, &afterRelease);
        SaveFrame(window, "box_dragged_hover");
        SendMessageW(window, WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(kBoxX + 30, afterDrag.left);
    EXPECT_EQ(kBoxY + 20, afterDrag.top);
    EXPECT_EQ(360, afterDrag.right - afterDrag.left);
    EXPECT_EQ(kBoxX + 40, afterShiftMove.left);
    EXPECT_EQ(kBoxY + 25, afterShiftMove.top);
    EXPECT_EQ(afterShiftMove.left, afterRelease.left) << "the box moved after the release";
    EXPECT_EQ(afterShiftMove.top, afterRelease.top) << "the box moved after the release";
}

TEST_F(MsgBoxTest, QuitMeantForTheOuterLoopClosesTheBoxAndIsPassedOn) {
    MsgBox box;
    HWND boxWindow = nullptr;
    const bool answer = Ask(&box, StopInstall, [&](MsgBox* b) {
        boxWindow = b->window;
        PostMessageW(owner_, kQuitThreadLoop, 0, 0);
    });
    EXPECT_FALSE(answer);
    EXPECT_FALSE(IsWindow(boxWindow)) << "the box outlived its loop";
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(0, box.isOpen);
    MSG message;
    bool quitPending = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) quitPending |= message.message == WM_QUIT;
    EXPECT_TRUE(quitPending) << "the outer loop would never end";
}

TEST_F(MsgBoxTest, BoxIsCentredOnAHiddenOwner) {
    ShowWindow(owner_, SW_HIDE);
    MsgBox box;
    RECT rect = {};
    Ask(&box, Reinstall, [&](MsgBox* b) {
        GetWindowRect(b->window, &rect);
        SendMessageW(b->window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(kBoxX, rect.left);
    EXPECT_EQ(kBoxY, rect.top);
    EXPECT_EQ(kBoxX + 360, rect.right);
    EXPECT_EQ(kBoxY + 200, rect.bottom);
    EXPECT_FALSE(IsWindowVisible(owner_));
}

TEST_F(MsgBoxTest, WindowThatCannotBeCreatedAnswersNo) {
    // The class is gone, so the box window cannot be created. Should one appear anyway,
    // the watchdog closes it rather than let the test hang.
    ASSERT_TRUE(UnregisterClassW(L"QVMsgBoxWnd", instanceHandle));
    MsgBox box;
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        WaitFor([&] { return done || box.window; });
        if (box.window) PostMessageW(box.window, WM_CLOSE, 0, 0);
    });
    const bool answer = showModal(&box, owner_, Reinstall);
    done = true;
    watchdog.join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(nullptr, box.window);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(0, box.isOpen);
    EXPECT_EQ(nullptr, box.boxBackground);
    EXPECT_EQ(nullptr, box.primaryButtonImage);
    WNDCLASSEXW boxClass = {};
    boxClass.cbSize = sizeof(boxClass);
    boxClass.style = CS_HREDRAW | CS_VREDRAW;
    boxClass.lpfnWndProc = MsgBoxWndProc;
    boxClass.hInstance = instanceHandle;
    boxClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    boxClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    boxClass.lpszClassName = L"QVMsgBoxWnd";
    ASSERT_NE(0, RegisterClassExW(&boxClass));
}

TEST_F(MsgBoxTest, BoxOpenedOnASecondThreadRunsItsLoopThere) {
    MsgBox box;
    std::atomic<DWORD> askingThread{0};
    std::atomic<bool> answer{false};
    std::thread asker([&] {
        askingThread = GetCurrentThreadId();
        answer = showModal(&box, owner_, ProductRunning);
    });
    ASSERT_TRUE(WaitFor([&] { return box.isOpen && box.window && Presented(box.window); }));
    EXPECT_EQ(askingThread.load(), GetWindowThreadProcessId(box.window, nullptr));
    EXPECT_FALSE(IsWindowEnabled(owner_));
    Click(kYes);
    // The owner's messages (WM_ENABLE from the box thread) are served by this thread.
    if (!WaitFor([&] { return !box.isOpen; })) lockstep::Hung("the box to close on its 是", __LINE__);
    asker.join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(MsgBoxTest, OneQuestionAtATimeAcrossThreads) {
    // The worker's box opens first on its thread. A question asked on this thread
    // meanwhile is refused (否 at once, nothing shown, the owner left to the worker's box);
    // the worker's box keeps its own hover frames and clicks.
    MsgBox workerBox;
    std::atomic<bool> workerAnswer{false};
    std::atomic<bool> workerDone{false};
    std::thread asker([&] {
        workerAnswer = showModal(&workerBox, owner_, ProductRunning);
        workerDone = true;
    });
    ASSERT_TRUE(WaitFor([&] { return workerBox.isOpen && workerBox.window && Presented(workerBox.window); }));
    const int movedX = kBoxX + 400, movedY = kBoxY;
    MoveWindow(workerBox.window, movedX, movedY, 360, 200, TRUE);
    ASSERT_TRUE(WaitFor([&] {
        RECT r;
        GetWindowRect(workerBox.window, &r);
        return r.left == movedX;
    }));

    // Should the second box show anyway, a watchdog closes it rather than let the test hang.
    MsgBox ownBox;
    std::atomic<bool> asked{false};
    std::thread watchdog([&] {
        WaitFor([&] { return asked || ownBox.window; });
        if (ownBox.window) PostMessageW(ownBox.window, WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(showModal(&ownBox, owner_, Reinstall));
    asked = true;
    watchdog.join();
    EXPECT_EQ(nullptr, ownBox.window) << "a second box was shown";
    EXPECT_EQ(0, ownBox.isOpen);
    EXPECT_FALSE(IsWindowEnabled(owner_)) << "the refused question gave the owner back under the worker's box";

    // Hover over the worker box's 否: its own frame shows the hover.
    InjectPointer(Pointer::Move, movedX + kNo.x, movedY + kNo.y, false);
    const bool hovered = WaitFor([&] {
        Frame frame;
        return LastFrame(workerBox.window, &frame) && Near(frame.at(kNo.x - 33, kNo.y - 9), 0x08CDFF, 24);
    });
    InjectPointer(Pointer::LeftDown, movedX + kYes.x, movedY + kYes.y, true);
    InjectPointer(Pointer::LeftUp, movedX + kYes.x, movedY + kYes.y, false);
    EXPECT_TRUE(WaitFor([&] { return workerDone.load(); })) << "the click did not reach the worker's box";
    if (!workerDone && workerBox.window) PostMessageW(workerBox.window, WM_CLOSE, 0, 0);
    asker.join();
    EXPECT_TRUE(hovered) << "the worker box's hover frame never reached its window";
    EXPECT_TRUE(workerAnswer);
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(MsgBoxTest, ADragCutShortByTheBoxsCloseEndsWithIt) {
    // A box closed from outside in the middle of a drag (the worker closing the cancel
    // question for its own): the next question's box starts with no drag, so a move with
    // the button still held does not move it.
    const int x = kBoxX + kBody.x, y = kBoxY + kBody.y;
    MsgBox first;
    Ask(&first, StopInstall, [&](MsgBox* b) {
        HWND window = b->window;
        InjectPointer(Pointer::LeftDown, x, y, true);
        EXPECT_TRUE(WaitFor([=] { return win32_testing::DisplayCaptureWindow() == window; }));
        InjectPointer(Pointer::Move, x + 30, y + 20, true);
        EXPECT_TRUE(WaitFor([=] {
            RECT r;
            GetWindowRect(window, &r);
            return r.left == kBoxX + 30;
        })) << "the first box was not dragged";
        SendMessageW(window, WM_CLOSE, 0, 0);
    });
    MsgBox second;
    RECT afterMove = {};
    Ask(&second, ProductRunning, [&](MsgBox* b) {
        // A move with the button held, as the box's thread takes it from its queue.
        win32_testing::SetCursorPos(x + 5, y - 30);
        SendMessageW(b->window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kBody.x + 5, kBody.y - 30));
        GetWindowRect(b->window, &afterMove);
        SendMessageW(b->window, WM_LBUTTONUP, 0, MAKELPARAM(kBody.x + 5, kBody.y - 30));
        SendMessageW(b->window, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(kBoxX, afterMove.left) << "the second box moved with the first box's drag";
    EXPECT_EQ(kBoxY, afterMove.top);
}

TEST_F(MsgBoxTest, QuitOfAnOwnerDestroyedUnderTheLoopIsPassedOn) {
    // The owner's WM_DESTROY posts its quit while the box's loop runs and takes the box
    // down with it: both quits merge into one, which the box's loop takes. It must reach
    // the outer loop even though the box window is gone.
    MsgBox box;
    HWND boxWindow = nullptr;
    const bool answer = Ask(&box, StopInstall, [&](MsgBox* b) {
        boxWindow = b->window;
        PostMessageW(owner_, kDestroyOwner, 0, 0);
    });
    EXPECT_FALSE(answer);
    EXPECT_FALSE(IsWindow(boxWindow));
    EXPECT_FALSE(IsWindow(owner_));
    MSG message;
    bool quitPending = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) quitPending |= message.message == WM_QUIT;
    EXPECT_TRUE(quitPending) << "the outer loop would never end";
}

}  // namespace

// --- the withdrawal of questions for shutdown, for good: each case in a child -----------

namespace {

[[noreturn]] void ChildFails(const char* what) {
    fprintf(stderr, "FAILED: %s\n", what);
    fflush(stderr);
    _exit(3);
}

// A question asked on the worker after the withdrawal answers 否 at once: no window is
// made and the owner is never disabled.
[[noreturn]] void AskAfterTheWithdrawal(HWND owner) {
    alarm(60);
    WithdrawQuestions();
    MsgBox box;
    std::atomic<bool> answer{true};
    lockstep::Event done;
    std::thread asker([&] {
        answer = showModal(&box, owner, ProductRunning);
        done.set();
    });
    const bool ended = lockstep::WaitServingSends(done);
    asker.join();
    if (!ended) ChildFails("the question asked after the withdrawal did not end");
    if (answer) ChildFails("the question asked after the withdrawal answered 是");
    if (box.window != nullptr) ChildFails("the question asked after the withdrawal made a window");
    if (!enableLog.empty()) ChildFails("the question asked after the withdrawal disabled the owner");
    _exit(0);
}

// A box still making its window when the withdrawal starts: the withdrawal waits for the
// window and closes it before it returns, so that shutdown never joins a worker that is
// about to show a question. The box's WM_CREATE holds until the withdrawal has begun, and
// then until the withdrawing thread serves a message it sends there (it does while it
// waits, and only after returning if it does not).
HWND creatingOwner = nullptr;
lockstep::Event boxCreating;
const UINT kProbe = WM_APP + 3;

LRESULT CALLBACK HeldCreationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        boxCreating.set();
        if (!lockstep::Until([] { return QuestionsWithdrawn(); })) ChildFails("the withdrawal never began");
        SendMessageW(creatingOwner, kProbe, 0, 0);
    }
    return MsgBoxWndProc(window, message, wParam, lParam);
}

[[noreturn]] void WithdrawWhileABoxMakesItsWindow(HWND owner) {
    alarm(60);
    creatingOwner = owner;
    UnregisterClassW(L"QVMsgBoxWnd", instanceHandle);
    if (!RegisterWindowClass(instanceHandle, kMsgBoxClass, HeldCreationProc)) ChildFails("set-up");
    MsgBox box;
    std::atomic<bool> answer{true};
    lockstep::Event done;
    std::thread asker([&] {
        answer = showModal(&box, owner, ProductRunning);
        done.set();
    });
    if (!lockstep::WaitServingSends(boxCreating)) ChildFails("the box never began making its window");
    WithdrawQuestions();
    const HWND window = box.window;
    const bool closedBeforeReturning = window != nullptr && !IsWindow(window);
    const bool ended = lockstep::WaitServingSends(done);
    asker.join();
    if (!closedBeforeReturning) ChildFails("the withdrawal returned before the box being made was closed");
    if (!ended || answer) ChildFails("the box being made did not answer 否");
    _exit(0);
}

// The worker waiting for the question turn while the window thread holds it when the
// questions are withdrawn: the worker gets no turn and stops waiting (shutdown then joins it).
lockstep::Event turnClaimed;

[[noreturn]] void WithdrawWhileTheWorkerWaitsForTheTurn() {
    alarm(60);
    if (!TryTakeQuestionTurn()) ChildFails("set-up: the turn");
    std::atomic<bool> taken{true};
    lockstep::Event done;
    std::thread worker([&] {
        taken = TakeQuestionTurn([] { turnClaimed.set(); });
        done.set();
    });
    if (!turnClaimed.wait()) ChildFails("the worker never claimed the turn");
    WithdrawQuestions();
    if (!done.wait()) ChildFails("the worker waited for the turn past the withdrawal");
    worker.join();
    if (taken) ChildFails("the worker got the turn after the withdrawal");
    _exit(0);
}

TEST_F(MsgBoxTest, TheWithdrawalEndsTheWorkersWaitForTheQuestionTurn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WithdrawWhileTheWorkerWaitsForTheTurn(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MsgBoxTest, AQuestionAskedAfterTheWithdrawalMakesNoWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AskAfterTheWithdrawal(owner_), ::testing::ExitedWithCode(0), "");
}

TEST_F(MsgBoxTest, TheWithdrawalClosesABoxThatIsStillMakingItsWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WithdrawWhileABoxMakesItsWindow(owner_), ::testing::ExitedWithCode(0), "");
}

}  // namespace
