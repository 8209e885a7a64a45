// The installer's shell on the memory display: content set-up, the main window
// procedure's table, window drags, the notification-area icon, and tear-down.
//
// The Installer context is one static record per process, so one installer is set up
// for the whole suite and the tests run in order against it. The worker runs for real;
// its update query goes to a proxy that never answers, so it stays in its query until
// the suite cancels it.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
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
#include "runtime/messages.h"
#include "testing/win32_testing.h"

namespace {

// A proxy that accepts connections and never answers.
class StallingProxy {
public:
    StallingProxy() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        thread_ = std::thread([this] {
            for (;;) {
                int connection = accept(listener_, nullptr, nullptr);
                if (connection < 0) return;
                connections_.push_back(connection);
            }
        });
    }
    ~StallingProxy() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        for (int connection : connections_) close(connection);
    }
    const std::string& url() const { return url_; }

private:
    int listener_ = -1;
    std::string url_;
    std::thread thread_;
    std::vector<int> connections_;
};

StallingProxy* proxy = nullptr;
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
        proxy = new StallingProxy();
        setenv("http_proxy", proxy->url().c_str(), 1);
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
        delete proxy;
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

TEST_F(ShellTest, TheTrayButtonHidesTheWindow) {
    ShowWindow(window, SW_SHOWNORMAL);
    // "最小化到托盘" at 445, 317, 100 × 28: press and release inside it.
    Pointer(win32_testing::Pointer::LeftDown, 495, 330, MK_LBUTTON);
    Pointer(win32_testing::Pointer::LeftUp, 495, 330, 0);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(1u, OurTrayIcons());
    EXPECT_EQ(Normal, installer.trayButton.visualState) << "the Normal frame is shown before the action";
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
    EXPECT_EQ(0, SendMessageW(window, WM_PAINT, 0, 0));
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

TEST_F(ShellTest, CloseCancelsTheWorkerAndShutsDownInOrder) {
    // A confirmed cancel: state 6, then WM_CLOSE reaches the default procedure.
    installer.state = Finished;
    PostMessageW(window, WM_CLOSE, 0, 0);
    MSG message = {};
    int loops = 0;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        ++loops;
    }
    EXPECT_EQ(WM_QUIT, message.message);
    EXPECT_EQ(0u, message.wParam);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(0u, OurTrayIcons()) << "the icon is removed";
    EXPECT_EQ(nullptr, installer.workerThread) << "joined and released";
    EXPECT_EQ(nullptr, installer.cancelBox.load());
    EXPECT_EQ(nullptr, installer.bannerImage);
    EXPECT_EQ(nullptr, installer.progressTrackImage);
    if (!installer.packagePath.empty()) {
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(installer.packagePath.c_str()));
    }
}

}  // namespace
