// Conformance tests of Shell_NotifyIconW: one icon per (window, id), the callback
// message on a click, a desktop without a notification area, and a notification area
// that starts: the icons are gone and every top-level window hears "TaskbarCreated".
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/user32/msg_log.h"
#include "testing/win32_testing.h"

namespace {

// logged is shared by every test and receives only what Proc logs; SetUp calls take on it before
// each test.
msglog::Log logged;
constexpr UINT kCallback = WM_USER + 100;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // RegisterWindowMessageW gives the same id for the same name each time, so a fresh call
    // matches the broadcast message.
    if (message == kCallback || message == RegisterWindowMessageW(L"TaskbarCreated")) {
        logged.add(hwnd, message, wParam, lParam);
    }
    // Every message also goes to DefWindowProcW, logged or not.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Dispatches every queued message for this thread without waiting, so posted callbacks reach Proc
// before logged is read.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class NotifyIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static lambda registers the class once per process; later tests reuse the stored
        // result.
        static bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = L"User32NotifyIconTest";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        hwnd = CreateWindowExW(0, L"User32NotifyIconTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(hwnd, nullptr);
        std::memset(&data, 0, sizeof(data));
        data.cbSize = 956;  // the size programs built for older systems pass
        data.hWnd = hwnd;
        // An icon is named by the pair hWnd and uID, here hwnd and 124; NIM_MODIFY and NIM_DELETE
        // find it by that pair.
        data.uID = 124;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = kCallback;
        std::wcscpy(data.szTip, L"Tavlo热点-在线安装");
        logged.take();
    }
    void TearDown() override {
        // The icon is deleted even if the test already did, with the result ignored, and the
        // notification area is turned back on so a test that switched it off does not affect the
        // next.
        Shell_NotifyIconW(NIM_DELETE, &data);
        win32_testing::SetTrayAvailable(true);
        DestroyWindow(hwnd);
    }
    HWND hwnd = nullptr;
    NOTIFYICONDATAW data;
};

TEST_F(NotifyIconTest, OneIconPerWindowAndId) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)) << "adding again adds no second icon";
    auto icons = win32_testing::ListTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].owner, hwnd);
    EXPECT_EQ(icons[0].id, 124u);
    EXPECT_EQ(icons[0].tip, L"Tavlo热点-在线安装");

    std::wcscpy(data.szTip, L"other tip");
    data.uFlags = NIF_TIP;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_EQ(win32_testing::ListTrayIcons().at(0).tip, L"other tip");

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(win32_testing::ListTrayIcons().empty());
    // Once deleted the pair is unknown, so another delete and a modify both fail.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
}

TEST_F(NotifyIconTest, AClickPostsTheCallbackMessageWithIdAndMouseMessage) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const UINT clicks[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONUP};
    for (UINT click : clicks) ASSERT_TRUE(win32_testing::ClickTrayIcon(hwnd, 124, click));
    Pump();
    // wParam is the icon id 124 and lParam the mouse message: 0x201, 0x204 and 0x202 are
    // WM_LBUTTONDOWN, WM_RBUTTONDOWN and WM_LBUTTONUP, in click order.
    EXPECT_TRUE(msglog::SameSequence({msglog::MsgP(hwnd, kCallback, 124, 0x201), msglog::MsgP(hwnd, kCallback, 124, 0x204),
                                      msglog::MsgP(hwnd, kCallback, 124, 0x202)},
                                     logged.take()));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(win32_testing::ClickTrayIcon(hwnd, 124, WM_LBUTTONDOWN));
}

TEST_F(NotifyIconTest, WithoutANotificationAreaAddFailsAndNothingElseBreaks) {
    win32_testing::SetTrayAvailable(false);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_TRUE(win32_testing::ListTrayIcons().empty());
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    // A callback message posted directly still reaches the window with no notification area.
    EXPECT_TRUE(PostMessageW(hwnd, kCallback, 1, 2));
    Pump();
    EXPECT_EQ(logged.take().size(), 1u);
    win32_testing::SetTrayAvailable(true);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
}

TEST_F(NotifyIconTest, ANotificationAreaThatStartsAsksEveryWindowToAddItsIconsAgain) {
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // Registered message ids lie at 0xC000 and above, apart from the fixed and WM_USER ranges.
    ASSERT_GE(taskbarCreated, 0xC000u);
    EXPECT_EQ(taskbarCreated, RegisterWindowMessageW(L"taskbarcreated")) << "names are compared without case";
    EXPECT_NE(taskbarCreated, RegisterWindowMessageW(L"SomeOtherMessage"));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

    // The notification area goes away and a new one starts.
    win32_testing::SetTrayAvailable(false);
    EXPECT_TRUE(win32_testing::ListTrayIcons().empty());
    Pump();
    EXPECT_TRUE(logged.take().empty()) << "nothing is announced while there is no notification area";
    win32_testing::SetTrayAvailable(true);
    Pump();
    // Once the area is back, the window receives TaskbarCreated with both parameters zero,
    // delivered by the Pump above.
    EXPECT_TRUE(msglog::SameSequence({msglog::MsgP(hwnd, taskbarCreated, 0, 0)}, logged.take()));
    EXPECT_TRUE(win32_testing::ListTrayIcons().empty()) << "the new notification area shows nothing yet";
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data)) << "the old icon is forgotten, so it can be added anew";
    ASSERT_EQ(win32_testing::ListTrayIcons().size(), 1u);
    EXPECT_EQ(win32_testing::ListTrayIcons()[0].owner, hwnd);
}

TEST_F(NotifyIconTest, BadArguments) {
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    NOTIFYICONDATAW bad = data;
    // An arbitrary value that names no window; the add fails with ERROR_INVALID_WINDOW_HANDLE and
    // leaves no icon.
    bad.hWnd = reinterpret_cast<HWND>(0x7777);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(win32_testing::ListTrayIcons().empty());
}

}  // namespace
