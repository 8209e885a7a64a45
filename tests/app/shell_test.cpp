// The installer's shell on the memory display: content set-up, the main window
// procedure's table, window drags, the notification-area icon, and tear-down.
//
// The Installer context is one static record per process, so one installer is set up
// for the whole suite and the tests run in order against it. Its worker is a stand-in
// that waits, as a stalled update query does, until the close cancels it.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/main_window_creation.h"
#include "context/install_state.h"
#include "context/installer_context.h"
#include "context/shell_globals.h"
#include "dialogs/msg_box.h"
#include "install/install_state_store.h"
#include "runtime/messages.h"
#include "runtime/worker_thread.h"
#include "support/lockstep.h"
#include "testing/win32_testing.h"

namespace {

// The stand-in worker: it builds a package file, then waits, as a stalled update
// query does, until the state turns 6. What it sees at that moment tells the order
// of the tear-down: the icon is already removed, nothing the join protects is freed.
std::atomic<bool> workerSawCancel{false};
std::atomic<bool> iconGoneBeforeJoin{false};
std::atomic<bool> packageKeptUntilJoin{false};
std::atomic<bool> boxAndSkinKeptUntilJoin{false};
std::wstring standInPackage;

bool OurIconListed(HWND owner) {
    for (const win32_testing::TrayIcon& icon : win32_testing::ListTrayIcons()) {
        if (icon.owner == owner && icon.id == kTrayIconId) return true;
    }
    return false;
}

int32_t StandInWorker() {
    installer.packagePath = standInPackage;
    HANDLE file = CreateFileW(standInPackage.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!StateIsFinished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    workerSawCancel = StateIsFinished();
    iconGoneBeforeJoin = !OurIconListed(installer.mainWindow);
    packageKeptUntilJoin = GetFileAttributesW(standInPackage.c_str()) != INVALID_FILE_ATTRIBUTES;
    boxAndSkinKeptUntilJoin = installer.cancelBox.load() != nullptr && installer.bannerImage != nullptr;
    return 0;
}

boost::thread* StandInFactory(WorkerEntry) { return new boost::thread(&StandInWorker); }

ULONG_PTR gdiplusToken = 0;
HWND window = nullptr;

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool Visible() {
    win32_testing::WindowInfo info;
    return win32_testing::GetWindowInfo(window, &info) && info.visible;
}

RECT WindowRect() {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

size_t OurTrayIcons() {
    size_t count = 0;
    for (const win32_testing::TrayIcon& icon : win32_testing::ListTrayIcons()) {
        if (icon.owner == window && icon.id == kTrayIconId) ++count;
    }
    return count;
}

// A layered window takes pointer input only where its last frame is not transparent;
// the tick that would present it runs in the message loop, which these tests drive.
void Present() { AnimationTimerProc(window, WM_TIMER, kRefreshTimerId, 0); }

// Pointer input as the display reports it, at window-client coordinates.
void Pointer(win32_testing::Pointer kind, int x, int y, WPARAM keys) {
    Present();
    RECT rect = WindowRect();
    win32_testing::SetCursorPos(rect.left + x, rect.top + y);
    win32_testing::InjectPointer(kind, rect.left + x, rect.top + y, keys);
    PumpMessages();
}

class ShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* tmp = getenv("TMPDIR");
        const std::string package = std::string(tmp ? tmp : "/tmp") + "/shell-test-package.exe";
        standInPackage = std::wstring(package.begin(), package.end());
        SetWorkerThreadFactoryForTesting(StandInFactory);
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr);
        instanceHandle = GetModuleHandleW(nullptr);
        ASSERT_TRUE(RegisterWindowClass(instanceHandle, kMainWindowClass, MainWindowProc));
        ASSERT_TRUE(RegisterWindowClass(instanceHandle, kMsgBoxClass, MsgBoxWndProc));
        window = CreateMainWindow(instanceHandle);
        ASSERT_NE(nullptr, window);
        CreateBackBuffer(window);
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        FillTrayIcon(window);
        SetUpContent(window);
    }
    static void TearDownTestSuite() {
        Gdiplus::GdiplusShutdown(gdiplusToken);
        SetWorkerThreadFactoryForTesting(nullptr);
    }
};

TEST_F(ShellTest, ContentSetUpHidesTheWindowIntoTheTrayAndStartsTheWorker) {
    EXPECT_FALSE(Visible());
    EXPECT_EQ(1u, OurTrayIcons());
    EXPECT_NE(nullptr, installer.workerThread);
    EXPECT_NE(nullptr, installer.cancelBox.load());
    EXPECT_EQ(installer.drawDC, backBufferDC);
    // The screen is 1024 × 768 on the memory display: centred, halved toward zero.
    RECT rect = WindowRect();
    EXPECT_EQ((1024 - 580) / 2, rect.left);
    EXPECT_EQ((768 - 380) / 2, rect.top);
    EXPECT_EQ(580, rect.right - rect.left);
    EXPECT_EQ(380, rect.bottom - rect.top);
    // The bar was set up because both of its images loaded.
    EXPECT_EQ(510, installer.progress.rangeMax);
    EXPECT_EQ(1, installer.progress.step);
    EXPECT_EQ(1, installer.progress.visible);
}

TEST_F(ShellTest, OnlyALeftPressOnOurIconShowsTheWindow) {
    struct Case {
        const char* name;
        WPARAM id;
        LPARAM mouse;
        bool shows;
    } cases[] = {
        {"right press", kTrayIconId, WM_RBUTTONDOWN, false},
        {"left release", kTrayIconId, WM_LBUTTONUP, false},
        {"other icon id", kTrayIconId + 1, WM_LBUTTONDOWN, false},
        {"left press", kTrayIconId, WM_LBUTTONDOWN, true},
    };
    for (const Case& c : cases) {
        SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
        ASSERT_FALSE(Visible()) << c.name;
        EXPECT_EQ(0, SendMessageW(window, WM_TRAY_CALLBACK, c.id, c.mouse)) << c.name;
        EXPECT_EQ(c.shows, Visible()) << c.name;
    }
    // The same through the display: a click on the icon itself.
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    ASSERT_TRUE(win32_testing::ClickTrayIcon(window, kTrayIconId, WM_RBUTTONDOWN));
    PumpMessages();
    EXPECT_FALSE(Visible()) << "a right click does nothing";
    ASSERT_TRUE(win32_testing::ClickTrayIcon(window, kTrayIconId, WM_LBUTTONDOWN));
    PumpMessages();
    EXPECT_TRUE(Visible());
    EXPECT_EQ(1u, OurTrayIcons()) << "the icon stays in the notification area";
}

TEST_F(ShellTest, MinimisingTwiceLeavesOneIconAndOtherSizesAreIgnored) {
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_EQ(0, SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(580, 380)));
    EXPECT_TRUE(Visible());
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(1u, OurTrayIcons());
}

// The tray button and the minimise glyph both minimise into the notification area: the
// window hides only when the icon is there to bring it back.
TEST_F(ShellTest, TheTrayButtonAndTheMinimiseGlyphHideTheWindowOnlyIntoATray) {
    struct Control {
        const char* name;
        POINT at;  // inside "最小化到托盘" (445, 317, 100 × 28) or the glyph (512, 20, 24 × 28)
        SkinElement* element;
    } controls[] = {{"tray button", {495, 330}, &installer.trayButton},
                    {"minimise glyph", {524, 34}, &installer.minimiseGlyph}};
    for (const Control& control : controls) {
        for (bool tray : {true, false}) {
            SCOPED_TRACE(std::string(control.name) + (tray ? ", with a notification area" : ", without one"));
            win32_testing::SetTrayAvailable(tray);
            PumpMessages();
            ShowWindow(window, SW_SHOWNORMAL);
            {
                lockstep::Deadline deadline("the click's action", __LINE__);
                Pointer(win32_testing::Pointer::LeftDown, control.at.x, control.at.y, MK_LBUTTON);
                Pointer(win32_testing::Pointer::LeftUp, control.at.x, control.at.y, 0);
            }
            EXPECT_EQ(!tray, Visible());
            EXPECT_EQ(tray ? 1u : 0u, OurTrayIcons());
            EXPECT_EQ(Normal, control.element->visualState) << "the Normal frame is shown before the action";
        }
    }
    win32_testing::SetTrayAvailable(true);
    PumpMessages();
    ASSERT_EQ(1u, OurTrayIcons());
}

TEST_F(ShellTest, APressOnAControlReleasedOutsideRunsNoAction) {
    ShowWindow(window, SW_SHOWNORMAL);
    const RECT before = WindowRect();
    Pointer(win32_testing::Pointer::LeftDown, 495, 330, MK_LBUTTON);
    EXPECT_EQ(Pressed, installer.trayButton.visualState);
    Pointer(win32_testing::Pointer::Move, 300, 200, MK_LBUTTON);
    Pointer(win32_testing::Pointer::LeftUp, 300, 200, 0);
    EXPECT_TRUE(Visible()) << "no action ran";
    EXPECT_EQ(Normal, installer.trayButton.visualState);
    const RECT after = WindowRect();
    EXPECT_EQ(before.left, after.left) << "a press on a control never drags";
    EXPECT_EQ(before.top, after.top);
}

TEST_F(ShellTest, DragsMoveOnlyWithTheLeftButtonAlone) {
    ShowWindow(window, SW_SHOWNORMAL);
    const RECT start = WindowRect();
    // A press on the banner, outside every control, starts a drag.
    Pointer(win32_testing::Pointer::LeftDown, 100, 100, MK_LBUTTON);
    Pointer(win32_testing::Pointer::Move, 110, 105, MK_LBUTTON);
    RECT rect = WindowRect();
    EXPECT_EQ(start.left + 10, rect.left);
    EXPECT_EQ(start.top + 5, rect.top);

    struct Case {
        const char* name;
        WPARAM keys;
    } held[] = {{"shift", MK_LBUTTON | MK_SHIFT}, {"control", MK_LBUTTON | MK_CONTROL}};
    int cursorX = start.left + 110;  // where the last drag step left the cursor
    int cursorY = start.top + 105;
    for (const Case& c : held) {
        const RECT before = WindowRect();
        cursorX += 7;
        cursorY += 3;
        win32_testing::SetCursorPos(cursorX, cursorY);
        win32_testing::InjectPointer(win32_testing::Pointer::Move, cursorX, cursorY, c.keys);
        PumpMessages();
        const RECT after = WindowRect();
        EXPECT_EQ(before.left, after.left) << c.name;
        EXPECT_EQ(before.top, after.top) << c.name;
    }
    // The next plain move covers the whole distance since the last step: the anchor
    // did not follow the moves made with a key held.
    const RECT beforePlain = WindowRect();
    cursorX += 1;
    cursorY += 1;
    win32_testing::SetCursorPos(cursorX, cursorY);
    win32_testing::InjectPointer(win32_testing::Pointer::Move, cursorX, cursorY, MK_LBUTTON);
    PumpMessages();
    const RECT afterPlain = WindowRect();
    EXPECT_EQ(beforePlain.left + 7 + 7 + 1, afterPlain.left);
    EXPECT_EQ(beforePlain.top + 3 + 3 + 1, afterPlain.top);

    win32_testing::InjectPointer(win32_testing::Pointer::LeftUp, cursorX, cursorY, 0);
    PumpMessages();
    const RECT released = WindowRect();
    win32_testing::InjectPointer(win32_testing::Pointer::Move, cursorX + 20, cursorY + 20, 0);
    PumpMessages();
    EXPECT_EQ(released.left, WindowRect().left) << "the release ends the drag";
    MoveWindow(window, start.left, start.top, 580, 380, TRUE);
}

TEST_F(ShellTest, PaintPaintsNothingAndTheAnimationTickIgnoresOtherTimers) {
    // A mark in the back buffer where no repaint draws (the banner): WM_PAINT must
    // neither present a frame (the mark would show) nor draw over the buffer (the mark
    // would be gone from the next frame).
    Present();
    win32_testing::Frame before;
    ASSERT_TRUE(win32_testing::GetLastFrame(window, &before));
    const uint32_t kMark = 0xFFFF00FF;
    ASSERT_NE(kMark, before.at(101, 101));
    Gdiplus::GpGraphics* graphics = nullptr;
    Gdiplus::GpSolidFill* brush = nullptr;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::DllExports::GdipCreateFromHDC(backBufferDC, &graphics));
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::DllExports::GdipCreateSolidFill(kMark, &brush));
    Gdiplus::DllExports::GdipFillRectangle(graphics, brush, 100, 100, 4, 4);
    Gdiplus::DllExports::GdipDeleteBrush(brush);
    Gdiplus::DllExports::GdipDeleteGraphics(graphics);

    EXPECT_EQ(0, SendMessageW(window, WM_PAINT, 0, 0));
    win32_testing::Frame afterPaint;
    ASSERT_TRUE(win32_testing::GetLastFrame(window, &afterPaint));
    EXPECT_EQ(before.pixels, afterPaint.pixels) << "WM_PAINT presented a frame";
    Present();
    win32_testing::Frame next;
    ASSERT_TRUE(win32_testing::GetLastFrame(window, &next));
    EXPECT_EQ(kMark, next.at(101, 101)) << "WM_PAINT drew over the back buffer";

    const int32_t position = installer.progress.position;
    installer.state = Checking;
    installer.progress.ceiling = 510;
    AnimationTimerProc(window, WM_TIMER, 2, 0);
    EXPECT_EQ(position, installer.progress.position) << "timer 2 is not ours";
    AnimationTimerProc(window, WM_TIMER, kRefreshTimerId, 0);
    EXPECT_EQ(position + 1, installer.progress.position) << "state 2 steps the bar";
    installer.state = ProductCheck;
    AnimationTimerProc(window, WM_TIMER, kRefreshTimerId, 0);
    EXPECT_EQ(position + 1, installer.progress.position) << "state 3 does not";
    installer.state = Downloading;
    installer.progress.ceiling = 458;
}

TEST_F(ShellTest, WmPaintValidatesSoTheTimersKeepRunning) {
    // Windows makes WM_PAINT, ahead of every timer, for as long as the window stays
    // invalid: one invalidation of a window that answers without validating would stop
    // its 30 ms tick for good. A bounded pump, so that such a window fails here.
    ShowWindow(window, SW_SHOWNORMAL);
    ASSERT_TRUE(InvalidateRect(window, nullptr, FALSE));
    MSG message;
    int paints = 0;
    for (int i = 0; i < 50 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (message.message == WM_PAINT) ++paints;
        DispatchMessageW(&message);
    }
    EXPECT_EQ(1, paints);
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "WM_PAINT left the main window invalid";
    ValidateRect(window, nullptr);  // so that a failure here does not hang the tests after it
}

TEST_F(ShellTest, AHiddenWindowDrawsNothingAndShowsAFreshFrame) {
    ShowWindow(window, SW_SHOWNORMAL);
    Present();
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    ASSERT_FALSE(Visible());
    win32_testing::PresentStats before, hidden;
    ASSERT_TRUE(win32_testing::GetPresentStats(window, &before));
    win32_testing::Frame shown;
    ASSERT_TRUE(win32_testing::GetLastFrame(window, &shown));
    // Ticks while hidden: the bar moves, nothing is painted or presented.
    const int32_t position = installer.progress.position;
    installer.state = Checking;
    installer.progress.ceiling = 510;
    for (int tick = 0; tick < 20; ++tick) AnimationTimerProc(window, WM_TIMER, kRefreshTimerId, 0);
    ASSERT_TRUE(win32_testing::GetPresentStats(window, &hidden));
    EXPECT_EQ(before.presents, hidden.presents) << "a hidden window presented frames";
    EXPECT_EQ(position + 20, installer.progress.position) << "the bar still moves while hidden";
    // Shown from the icon: the first frame the window holds is of now, before any tick.
    SendMessageW(window, WM_TRAY_CALLBACK, kTrayIconId, WM_LBUTTONDOWN);
    ASSERT_TRUE(Visible());
    win32_testing::Frame fresh;
    ASSERT_TRUE(win32_testing::GetLastFrame(window, &fresh));
    // The bar's fill reaches 20 pixels further (x 35 + position, y 292).
    const int fillEnd = 35 + installer.progress.fillWidth - 1;
    EXPECT_NE(shown.at(fillEnd, 292), fresh.at(fillEnd, 292)) << "showing presented the frame of before";
    installer.state = Downloading;
    installer.progress.ceiling = 458;
}

TEST_F(ShellTest, WithoutANotificationAreaTheWindowStaysShownAndTheIconReturnsWithOne) {
    ShowWindow(window, SW_SHOWNORMAL);
    win32_testing::SetTrayAvailable(false);
    ASSERT_EQ(0u, OurTrayIcons());
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(Visible()) << "hidden with no icon to bring it back";
    // A notification area starts: the shell's "TaskbarCreated" adds the icon again.
    win32_testing::SetTrayAvailable(true);
    PumpMessages();
    EXPECT_EQ(1u, OurTrayIcons());
    EXPECT_TRUE(Visible()) << "the window stays as it was";
    // It restarts while the window sits in it: the icon comes back once more.
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    ASSERT_FALSE(Visible());
    win32_testing::SetTrayAvailable(false);
    win32_testing::SetTrayAvailable(true);
    PumpMessages();
    EXPECT_EQ(1u, OurTrayIcons());
    ASSERT_TRUE(win32_testing::ClickTrayIcon(window, kTrayIconId, WM_LBUTTONDOWN));
    PumpMessages();
    EXPECT_TRUE(Visible());
}

TEST_F(ShellTest, CloseIsACancelAndTearsDownInOrder) {
    // A close from outside, with no cancel confirmed: WM_CLOSE reaches the default
    // procedure, and WM_DESTROY removes the icon, sets state 6, and joins the worker
    // before it removes the package or frees anything.
    ASSERT_NE(Finished, int32_t(installer.state));
    PostMessageW(window, WM_CLOSE, 0, 0);
    MSG message = {};
    {
        lockstep::Deadline deadline("the close to end the loop (tear-down and the worker's join)", __LINE__);
        while (GetMessageW(&message, nullptr, 0, 0)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    EXPECT_EQ(WM_QUIT, message.message);
    EXPECT_EQ(0u, message.wParam);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(workerSawCancel) << "closing the window did not cancel the worker";
    EXPECT_TRUE(iconGoneBeforeJoin) << "the icon is removed first";
    EXPECT_TRUE(packageKeptUntilJoin) << "the package was removed before the join";
    EXPECT_TRUE(boxAndSkinKeptUntilJoin) << "freed before the join";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(standInPackage.c_str())) << "removed after the join";
    EXPECT_EQ(0u, OurTrayIcons()) << "the icon is removed";
    EXPECT_EQ(nullptr, installer.workerThread) << "joined and released";
    EXPECT_EQ(nullptr, installer.cancelBox.load());
    EXPECT_EQ(nullptr, installer.bannerImage);
    EXPECT_EQ(nullptr, installer.progressTrackImage);
}

}  // namespace
