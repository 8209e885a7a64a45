// Conformance tests of window classes, window life, show/move/enable, window search,
// metrics, layered windows and the gdi32 memory DCs, on the memory display.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "gdi32/dc_internal.h"
#include "msg_log.h"
#include "testing/win32_testing.h"

using msglog::Msg;
using msglog::MsgP;

namespace {

// Every message LoggingProc sees, in order; tests call take() first to throw away what earlier
// steps logged, so the next take() holds only the messages of the action under test.
msglog::Log logged;
// What WM_CREATE returns; SetUp sets it back to 0, and -1 makes CreateWindowExW fail and destroy
// the half-made window.
LRESULT createResult = 0;
// A copy of the CREATESTRUCTW of the latest WM_CREATE, kept so a test can check it after
// CreateWindowExW has returned.
CREATESTRUCTW lastCreate{};
// An owned copy of the title, since lpszName points into the caller's storage; it is empty when
// the title pointer was null.
std::wstring lastCreateName;

// The windows the display still had when their WM_DESTROY ran.
std::vector<HWND> onDisplayAtDestroy;

// Logs each message before handling it, so the log order is the order the procedure was entered,
// and only WM_CREATE gets a result other than DefWindowProcW's.
LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    logged.add(hwnd, message, wParam, lParam);
    win32_testing::WindowInfo info;
    // GetWindowInfo succeeding here means the display still held the window while its WM_DESTROY
    // ran.
    if (message == WM_DESTROY && win32_testing::GetWindowInfo(hwnd, &info)) onDisplayAtDestroy.push_back(hwnd);
    if (message == WM_CREATE) {
        // Copied field by field into the global because lParam is only good for the length of this
        // message.
        lastCreate = *reinterpret_cast<CREATESTRUCTW*>(lParam);
        lastCreateName = lastCreate.lpszName != nullptr ? lastCreate.lpszName : L"";
        return createResult;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* const kClass = L"User32TestWindow";

// Registration runs once per process because the result is cached in a function-local static; a
// failed registration is reported again by every later call.
void RegisterOnce() {
    static bool done = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = LoggingProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A null brush, so erasing the background paints nothing.
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        wc.lpszClassName = kClass;
        return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(done);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here needs the memory display, whose screen size, cursor and foreign windows
        // the win32_testing calls set and read.
        ASSERT_TRUE(win32_testing::UsingMemoryDisplay());
        RegisterOnce();
        createResult = 0;
        // Drops messages left in the log by earlier tests or by registration.
        logged.take();
    }
    // EXPECT rather than ASSERT: a failed creation is reported and the caller gets nullptr and
    // goes on.
    HWND Create(DWORD exStyle, DWORD style, int x, int y, int w, int h, HWND owner = nullptr,
                const wchar_t* title = nullptr) {
        HWND hwnd = CreateWindowExW(exStyle, kClass, title, style, x, y, w, h, owner, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        return hwnd;
    }
};

TEST_F(WindowTest, RegisterClassRejectsDuplicatesAndBadRecords) {
    SetLastError(0xdeadbeef);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = LoggingProc;
    // Differs from kClass only in letter case, so registration must fail as a duplicate.
    wc.lpszClassName = L"user32testwindow";  // names compare case-insensitively
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    wc.lpszClassName = L"User32TestOther";
    // A cbSize that is not the size of WNDCLASSEXW is refused, even with a fresh class name.
    wc.cbSize = sizeof(wc) - 4;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    WNDCLASSW plain{};
    plain.lpfnWndProc = LoggingProc;
    plain.lpszClassName = L"User32TestPlain";
    // RegisterClassW returns the class atom, and MAKEINTATOM lets CreateWindowExW name the class
    // by it instead of by string.
    ATOM atom = RegisterClassW(&plain);
    ASSERT_NE(atom, 0);
    HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr);
    EXPECT_TRUE(DestroyWindow(byAtom));

    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowTest, CreationSendsItsMessagesInOrderWithTheCreateStruct) {
    // Its address goes in as the creation parameter and must come back unchanged as
    // lpCreateParams.
    int marker = 42;
    HWND hwnd = CreateWindowExW(WS_EX_LAYERED, kClass, L"title", WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX, 10,
                                20, 580, 380, nullptr, nullptr, nullptr, &marker);
    ASSERT_NE(hwnd, nullptr);
    // Without WS_VISIBLE there is no WM_SHOWWINDOW; WM_SIZE packs width in the low word and height
    // in the high word, so 580 and 380 become MAKELPARAM(580, 380).
    EXPECT_TRUE(msglog::SameSequence({Msg(hwnd, WM_NCCREATE), Msg(hwnd, WM_CREATE),
                                      MsgP(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(580, 380)),
                                      MsgP(hwnd, WM_MOVE, 0, MAKELPARAM(10, 20))},
                                     logged.take()));
    EXPECT_EQ(lastCreate.lpCreateParams, &marker);
    EXPECT_EQ(lastCreate.x, 10);
    EXPECT_EQ(lastCreate.y, 20);
    EXPECT_EQ(lastCreate.cx, 580);
    EXPECT_EQ(lastCreate.cy, 380);
    EXPECT_EQ(static_cast<DWORD>(lastCreate.style), static_cast<DWORD>(WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX));
    EXPECT_EQ(lastCreate.dwExStyle, static_cast<DWORD>(WS_EX_LAYERED));
    EXPECT_EQ(lastCreateName, L"title");
    EXPECT_FALSE(IsWindowVisible(hwnd));

    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(msglog::SameSequence({Msg(hwnd, WM_DESTROY), Msg(hwnd, WM_NCDESTROY)}, logged.take()));
    EXPECT_FALSE(IsWindow(hwnd));
    SetLastError(0xdeadbeef);
    // A second destroy of the same handle fails and names the handle as the cause.
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, CreateFailsWhenWmCreateReturnsMinusOne) {
    createResult = -1;
    HWND hwnd = CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(hwnd, nullptr);
    auto log = logged.take();
    // CreateWindowExW returned nullptr, so the only handle the test can check is the one the log
    // recorded in the first message.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(msglog::SameSequence({Msg(log[0].hwnd, WM_NCCREATE), Msg(log[0].hwnd, WM_CREATE),
                                      Msg(log[0].hwnd, WM_DESTROY), Msg(log[0].hwnd, WM_NCDESTROY)},
                                     log));
    EXPECT_FALSE(IsWindow(log[0].hwnd));
}

TEST_F(WindowTest, VisibleStyleShowsAtCreation) {
    HWND hwnd = Create(0, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    // WS_VISIBLE adds WM_SHOWWINDOW with wParam TRUE after WM_SIZE and WM_MOVE, and the window is
    // visible once creation returns.
    EXPECT_TRUE(msglog::SameSequence({Msg(hwnd, WM_NCCREATE), Msg(hwnd, WM_CREATE), Msg(hwnd, WM_SIZE),
                                      Msg(hwnd, WM_MOVE), MsgP(hwnd, WM_SHOWWINDOW, TRUE, 0)},
                                     logged.take()));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, DestroyingAnOwnerDestroysItsOwnedWindowsFirst) {
    HWND owner = Create(0, WS_POPUP, 0, 0, 10, 10);
    HWND owned = Create(0, WS_POPUP, 0, 0, 10, 10, owner);
    logged.take();
    EXPECT_TRUE(DestroyWindow(owner));
    // The owned window gets both its destroy messages before the owner gets any.
    EXPECT_TRUE(msglog::SameSequence({Msg(owned, WM_DESTROY), Msg(owned, WM_NCDESTROY), Msg(owner, WM_DESTROY),
                                      Msg(owner, WM_NCDESTROY)},
                                     logged.take()));
    EXPECT_FALSE(IsWindow(owned));
}

// A window procedure may wait in WM_DESTROY for long (the installer waits there for its
// work to end): by then the window is gone from the display, not only hidden, so that
// nothing finds it there and shows it again, frozen.
TEST_F(WindowTest, AWindowIsOffTheDisplayWhenItsDestroyMessageRuns) {
    // Owner and owned are shown, hidden never is; destroying the owner also destroys the owned
    // window, so all three run WM_DESTROY.
    HWND owner = Create(0, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND owned = Create(0, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner);
    HWND hidden = Create(0, WS_POPUP, 0, 0, 10, 10);
    onDisplayAtDestroy.clear();
    EXPECT_TRUE(DestroyWindow(owner));
    EXPECT_TRUE(DestroyWindow(hidden));
    // The handles are printed on failure so the list of windows still on the display can be
    // matched to them.
    EXPECT_EQ(std::vector<HWND>{}, onDisplayAtDestroy) << "owner " << owner << ", owned " << owned << ", hidden " << hidden;
}

TEST_F(WindowTest, DefWindowProcClosesAndIgnoresTheRest) {
    HWND hwnd = Create(0, WS_POPUP, 0, 0, 10, 10);
    // An unknown user message reaches the default handler and gets 0.
    EXPECT_EQ(DefWindowProcW(hwnd, WM_USER + 5, 1, 2), 0);
    // The default WM_CLOSE handling destroys the window before SendMessageW returns.
    EXPECT_EQ(SendMessageW(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    // Only keeps the three messages that matter, so whatever else closing sends does not break the
    // comparison.
    auto log = msglog::Only(logged.take(), {WM_CLOSE, WM_DESTROY, WM_NCDESTROY});
    EXPECT_TRUE(msglog::SameSequence({Msg(hwnd, WM_CLOSE), Msg(hwnd, WM_DESTROY), Msg(hwnd, WM_NCDESTROY)}, log));
}

TEST_F(WindowTest, GetParentReturnsTheOwnerOfAnOwnedPopupOnly) {
    HWND owner = Create(0, WS_POPUP, 0, 0, 10, 10);
    HWND popup = Create(WS_EX_TOPMOST, WS_POPUP, 0, 0, 10, 10, owner);
    HWND overlapped = Create(0, WS_OVERLAPPED, 0, 0, 10, 10, owner);
    // GetParent gives the owner only for a WS_POPUP window; an owned WS_OVERLAPPED window reports
    // nullptr, as does an unowned one.
    EXPECT_EQ(GetParent(popup), owner);
    EXPECT_EQ(GetParent(overlapped), nullptr);
    EXPECT_EQ(GetParent(owner), nullptr);
    win32_testing::WindowInfo info;
    ASSERT_TRUE(win32_testing::GetWindowInfo(popup, &info));
    EXPECT_TRUE(info.topmost);
    EXPECT_EQ(info.owner, owner);
    DestroyWindow(owner);
    SetLastError(0xdeadbeef);
    // Destroying the owner also destroyed the owned popup, so its handle is now invalid.
    EXPECT_EQ(GetParent(popup), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, ChangeWindowMessageFilterExKeepsEachWindowsChoiceAndReportsWhatWasThere) {
    HWND hwnd = Create(0, WS_POPUP, 0, 0, 10, 10);
    HWND other = Create(0, WS_POPUP, 0, 0, 10, 10);
    const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    struct Step {
        const char* name;
        DWORD action;
        DWORD status;
        bool allowedAfter;
    };
    // Steps run in order on one window: ExtStatus reports the state the window had before the
    // call, and a reset leaves the message disallowed.
    const Step steps[] = {
        {"allow", MSGFLT_ALLOW, MSGFLTINFO_NONE, true},
        {"allow again", MSGFLT_ALLOW, MSGFLTINFO_ALREADYALLOWED_FORWND, true},
        {"disallow", MSGFLT_DISALLOW, MSGFLTINFO_NONE, false},
        {"disallow again", MSGFLT_DISALLOW, MSGFLTINFO_ALREADYDISALLOWED_FORWND, false},
        {"allow before a reset", MSGFLT_ALLOW, MSGFLTINFO_NONE, true},
        {"reset", MSGFLT_RESET, MSGFLTINFO_NONE, false},
    };
    for (const Step& step : steps) {
        // ExtStatus starts as a sentinel so the check proves the call wrote it.
        CHANGEFILTERSTRUCT change{sizeof(change), 0xdeadbeef};
        EXPECT_TRUE(ChangeWindowMessageFilterEx(hwnd, message, step.action, &change)) << step.name;
        EXPECT_EQ(change.ExtStatus, step.status) << step.name;
        EXPECT_EQ(win32_testing::MessageFilterAllows(hwnd, message), step.allowedAfter) << step.name;
    }
    // A null record is allowed and still changes the filter.
    EXPECT_TRUE(ChangeWindowMessageFilterEx(hwnd, message, MSGFLT_ALLOW, nullptr)) << "no record asked for";
    EXPECT_TRUE(win32_testing::MessageFilterAllows(hwnd, message));
    EXPECT_FALSE(win32_testing::MessageFilterAllows(other, message)) << "the filter is per window";

    struct Bad {
        const char* name;
        HWND window;
        DWORD action;
        DWORD size;
        DWORD error;
    };
    // An action outside the three known ones, a record size off by one, and a null window each
    // fail with their own error.
    const Bad bad[] = {
        {"unknown action", hwnd, 3, sizeof(CHANGEFILTERSTRUCT), ERROR_INVALID_PARAMETER},
        {"wrong record size", hwnd, MSGFLT_ALLOW, sizeof(CHANGEFILTERSTRUCT) + 1, ERROR_INVALID_PARAMETER},
        {"no window", nullptr, MSGFLT_ALLOW, sizeof(CHANGEFILTERSTRUCT), ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Bad& call : bad) {
        CHANGEFILTERSTRUCT change{call.size, 0};
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(ChangeWindowMessageFilterEx(call.window, message, call.action, &change)) << call.name;
        EXPECT_EQ(GetLastError(), call.error) << call.name;
    }
    // The last successful call allowed the message, and the failed calls left that in place.
    EXPECT_TRUE(win32_testing::MessageFilterAllows(hwnd, message)) << "failed calls change nothing";
    DestroyWindow(hwnd);
    DestroyWindow(other);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ChangeWindowMessageFilterEx(hwnd, message, MSGFLT_ALLOW, nullptr)) << "a destroyed window";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, EnableWindowReportsThePreviousStateAndSendsWmEnableOnChange) {
    HWND hwnd = Create(0, WS_POPUP, 0, 0, 10, 10);
    logged.take();
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    // EnableWindow returns the previous disabled state: FALSE because the window was enabled
    // before.
    EXPECT_FALSE(EnableWindow(hwnd, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_TRUE(EnableWindow(hwnd, FALSE));   // was disabled; no change, no message
    EXPECT_TRUE(EnableWindow(hwnd, TRUE));
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    // Only two WM_ENABLE messages: the call that disabled an already disabled window sent none.
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_ENABLE, FALSE, 0), MsgP(hwnd, WM_ENABLE, TRUE, 0)},
                                     logged.take()));
    // WS_DISABLED at creation starts the window disabled without any EnableWindow call.
    HWND disabled = Create(0, WS_POPUP | WS_DISABLED, 0, 0, 10, 10);
    EXPECT_FALSE(IsWindowEnabled(disabled));
    DestroyWindow(disabled);
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, ShowWindowCommands) {
    struct Case {
        const char* name;
        int command;
        bool visibleAfter;
        BOOL result;
        bool message;
    };
    // Cases run in order on the same window, so each starts where the previous one left it; result
    // is the visibility before the call.
    const Case cases[] = {
        {"hide while hidden", SW_HIDE, false, FALSE, false},
        {"show default", SW_SHOWDEFAULT, true, FALSE, true},
        {"show while shown", SW_SHOW, true, TRUE, false},
        {"hide", SW_HIDE, false, TRUE, true},
        {"show normal", SW_SHOWNORMAL, true, FALSE, true},
    };
    HWND hwnd = Create(0, WS_POPUP, 0, 0, 10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.take();
        // Compared as bool because a BOOL success may be any nonzero value.
        EXPECT_EQ(ShowWindow(hwnd, c.command) != FALSE, c.result != FALSE);
        EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, c.visibleAfter);
        win32_testing::WindowInfo info;
        ASSERT_TRUE(win32_testing::GetWindowInfo(hwnd, &info));
        // The display's record of the window must agree with IsWindowVisible.
        EXPECT_EQ(info.visible, c.visibleAfter);
        auto shows = msglog::Only(logged.take(), {WM_SHOWWINDOW});
        EXPECT_EQ(shows.size(), c.message ? 1u : 0u);
    }
    SetLastError(0xdeadbeef);
    // A command number outside the known show commands is refused.
    EXPECT_FALSE(ShowWindow(hwnd, 12345));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, UpdateWindowPaintsAShownPlainWindowOnceAndNeverALayeredOne) {
    HWND plain = Create(0, WS_POPUP, 0, 0, 10, 10);
    HWND layered = Create(WS_EX_LAYERED, WS_POPUP, 0, 0, 10, 10);
    // A hidden window has nothing to paint, and UpdateWindow still succeeds.
    EXPECT_TRUE(UpdateWindow(plain));  // hidden: nothing to paint
    ShowWindow(plain, SW_SHOW);
    ShowWindow(layered, SW_SHOW);
    logged.take();
    EXPECT_TRUE(UpdateWindow(plain));
    EXPECT_TRUE(UpdateWindow(plain));
    EXPECT_TRUE(UpdateWindow(layered));
    // One WM_PAINT in all: the first UpdateWindow on the plain window paints and validates it, the
    // second finds it valid, and the layered window is never painted.
    EXPECT_TRUE(msglog::SameSequence({Msg(plain, WM_PAINT)}, msglog::Only(logged.take(), {WM_PAINT})));
    DestroyWindow(plain);
    DestroyWindow(layered);
}

TEST_F(WindowTest, MoveWindowUpdatesRectanglesAndSendsOnlyWhatChanged) {
    HWND hwnd = Create(0, WS_POPUP, 5, 6, 100, 50);
    logged.take();
    RECT r;
    // Same size at a new position: WM_MOVE only, with the new client origin 30, 40.
    ASSERT_TRUE(MoveWindow(hwnd, 30, 40, 100, 50, TRUE));
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_MOVE, 0, MAKELPARAM(30, 40))},
                                     msglog::Only(logged.take(), {WM_MOVE, WM_SIZE})));
    // Same position with a new size: WM_SIZE only, no WM_MOVE.
    ASSERT_TRUE(MoveWindow(hwnd, 30, 40, 120, 60, TRUE));
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 60))},
                                     msglog::Only(logged.take(), {WM_MOVE, WM_SIZE})));
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    // Right and bottom are position plus size: 30 + 120 = 150 and 40 + 60 = 100.
    EXPECT_EQ(r.right, 150);
    EXPECT_EQ(r.bottom, 100);
    // The client rect is expected to match the window size, so a WS_POPUP window here has no
    // frame.
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 60);
    win32_testing::WindowInfo info;
    ASSERT_TRUE(win32_testing::GetWindowInfo(hwnd, &info));
    EXPECT_EQ(info.rect.left, 30);
    EXPECT_EQ(info.rect.right, 150);
    DestroyWindow(hwnd);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetWindowRect(hwnd, &r));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, MetricsAndCursorComeFromTheDisplay) {
    // The memory display starts at 1024 by 768, and the full-screen metrics equal the screen size.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 768);
    win32_testing::SetScreenSize(1920, 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    // Restores the default size so later tests see 1024 by 768 again.
    win32_testing::SetScreenSize(1024, 768);
    // The cursor position set on the display is what GetCursorPos reads back.
    win32_testing::SetCursorPos(321, 123);
    POINT pt{};
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(pt.x, 321);
    EXPECT_EQ(pt.y, 123);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
}

TEST_F(WindowTest, FindWindowSearchesThisProcessThenTheDisplay) {
    HWND first = Create(0, WS_POPUP, 0, 0, 10, 10, nullptr, L"One");
    HWND second = Create(0, WS_POPUP, 0, 0, 10, 10, nullptr, L"Two");
    struct Case {
        const char* name;
        const wchar_t* cls;
        const wchar_t* title;
        HWND expected;
    };
    // Each case searches both windows; the first case expects the one created first, and a
    // title-only search matches across classes.
    const Case cases[] = {
        {"class, any title (hidden windows too)", kClass, nullptr, first},
        {"class case-insensitive", L"USER32TESTWINDOW", L"Two", second},
        {"title only", nullptr, L"Two", second},
        {"wrong title", kClass, L"Three", nullptr},
        {"unknown class", L"NoSuchClassAnywhere", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindWindowW(c.cls, c.title), c.expected);
    }
    // Searching after first gives second, and after second gives nothing.
    EXPECT_EQ(FindWindowExW(nullptr, first, kClass, nullptr), second);
    EXPECT_EQ(FindWindowExW(nullptr, second, kClass, nullptr), nullptr);

    // Adds a window that belongs to no thread of this process, which FindWindowW must still find
    // through the display.
    uint64_t foreign = win32_testing::AddForeignWindow(L"ZUVUFrameHostWnd", L"Tavlo阅读", false);
    HWND found = FindWindowW(L"ZUVUFrameHostWnd", L"Tavlo阅读");
    ASSERT_NE(found, nullptr);
    // A search by class alone returns the same handle as the search by class and title.
    EXPECT_EQ(FindWindowW(L"ZUVUFrameHostWnd", nullptr), found);  // the same handle every time
    EXPECT_EQ(FindWindowW(L"ZUVUFrameHostWnd", L"other"), nullptr);
    EXPECT_TRUE(IsWindow(found));
    // Showing the foreign window through its handle changes its visibility on the display.
    ShowWindow(found, SW_SHOWNORMAL);
    bool visible = false;
    ASSERT_TRUE(win32_testing::ForeignWindowVisible(foreign, &visible));
    EXPECT_TRUE(visible);
    SetLastError(0xdeadbeef);
    // A foreign window takes no posted messages.
    EXPECT_FALSE(PostMessageW(found, WM_USER, 0, 0));
    win32_testing::RemoveForeignWindow(foreign);
    // Once removed from the display the handle no longer names a window.
    EXPECT_FALSE(IsWindow(found));

    DestroyWindow(first);
    // With first destroyed, the class search moves on to second, then finds nothing.
    EXPECT_EQ(FindWindowW(kClass, nullptr), second);
    DestroyWindow(second);
    EXPECT_EQ(FindWindowW(kClass, nullptr), nullptr);
}

// A memory DC with a compatible bitmap filled with one premultiplied colour.
struct Buffer {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The bitmap the fresh DC had selected, put back in the destructor so bitmap is no longer
    // selected when it is deleted.
    HGDIOBJ previous = nullptr;
    // Both the DC and the bitmap are made compatible with the screen DC, which is released as soon
    // as both exist.
    Buffer(int w, int h, uint32_t colour) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        previous = SelectObject(dc, bitmap);
        gdi32::Surface s;
        // Writes the pixels straight into the DC's surface; if no surface is found the bitmap is
        // left unfilled.
        if (gdi32::GetDCSurface(dc, &s)) {
            for (int y = 0; y < s.height; ++y) {
                // Rows are stride bytes apart, which may be more than width times four, so each
                // row start is computed in bytes.
                auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(s.pixels) + y * s.stride);
                for (int x = 0; x < s.width; ++x) row[x] = colour;
            }
        }
    }
    ~Buffer() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

TEST_F(WindowTest, ZOrderKeepsTopmostWindowsAboveAndForegroundRaises) {
    HWND topmost = Create(WS_EX_TOPMOST, WS_POPUP, 0, 0, 10, 10);
    HWND first = Create(0, WS_POPUP, 0, 0, 10, 10);
    HWND second = Create(0, WS_POPUP, 0, 0, 10, 10);
    ShowWindow(topmost, SW_SHOW);
    ShowWindow(first, SW_SHOW);
    ShowWindow(second, SW_SHOW);
    // The topmost window stays first, and among the others the one shown last is above.
    EXPECT_EQ(win32_testing::VisibleWindowsTopFirst(), (std::vector<HWND>{topmost, second, first}));
    EXPECT_TRUE(SetForegroundWindow(first));
    EXPECT_EQ(GetForegroundWindow(), first);
    // Making first the foreground window raises it above second but not above the topmost window.
    EXPECT_EQ(win32_testing::VisibleWindowsTopFirst(), (std::vector<HWND>{topmost, first, second}));
    ShowWindow(topmost, SW_HIDE);
    // A hidden window leaves the list of visible windows.
    EXPECT_EQ(win32_testing::VisibleWindowsTopFirst(), (std::vector<HWND>{first, second}));
    DestroyWindow(topmost);
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST_F(WindowTest, LayeredWindowShowsNothingUntilUpdateLayeredWindow) {
    HWND hwnd = Create(WS_EX_LAYERED | WS_EX_TOPMOST, WS_POPUP, 100, 50, 40, 30);
    ShowWindow(hwnd, SW_SHOW);
    win32_testing::WindowInfo info;
    ASSERT_TRUE(win32_testing::GetWindowInfo(hwnd, &info));
    EXPECT_TRUE(info.visible);
    // Visible yet not presented: a layered window has no frame until UpdateLayeredWindow gives it
    // one.
    EXPECT_FALSE(info.presented);
    win32_testing::Frame frame;
    EXPECT_FALSE(win32_testing::GetLastFrame(hwnd, &frame));

    // The buffer is exactly the window's 40 by 30.
    Buffer buffer(40, 30, 0x80402010);
    SIZE size{40, 30};
    POINT src{0, 0};
    // Constant alpha 255 with per-pixel alpha copies the premultiplied pixels unchanged, as the
    // frame checks show.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, buffer.dc, &src, 0, &blend, ULW_ALPHA));
    ASSERT_TRUE(win32_testing::GetLastFrame(hwnd, &frame));
    EXPECT_EQ(frame.width, 40);
    EXPECT_EQ(frame.height, 30);
    EXPECT_EQ(frame.at(0, 0), 0x80402010u);
    EXPECT_EQ(frame.at(39, 29), 0x80402010u);
    std::string png = ::testing::TempDir() + "layered_frame.png";
    ASSERT_TRUE(win32_testing::SaveLastFrameAsPng(hwnd, png));
    FILE* file = std::fopen(png.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    // Bytes 1 to 3 of a PNG file's signature are the letters P, N, G.
    EXPECT_EQ(signature[1], 'P');
    EXPECT_EQ(signature[2], 'N');
    EXPECT_EQ(signature[3], 'G');
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 100);  // pptDst NULL keeps the position
    EXPECT_EQ(r.top, 50);

    // A new position and a smaller size; constant alpha scales every channel.
    POINT dst{7, 8};
    SIZE smaller{20, 10};
    // Constant alpha 128 scales each premultiplied channel by 128/255: 0x80 gives 0x40, 0x40 gives
    // 0x20, 0x20 gives 0x10 and 0x10 gives 0x08.
    blend.SourceConstantAlpha = 128;
    ASSERT_TRUE(UpdateLayeredWindow(hwnd, nullptr, &dst, &smaller, buffer.dc, &src, 0, &blend, ULW_ALPHA));
    ASSERT_TRUE(win32_testing::GetLastFrame(hwnd, &frame));
    EXPECT_EQ(frame.width, 20);
    EXPECT_EQ(frame.at(0, 0), 0x40201008u);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 7);
    // The window moves to the new position and takes the new size: 7 + 20 = 27 and 8 + 10 = 18.
    EXPECT_EQ(r.right, 27);
    EXPECT_EQ(r.bottom, 18);

    // One column wider than the 40-pixel buffer, so the source would run past it.
    SIZE tooBig{41, 30};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(UpdateLayeredWindow(hwnd, nullptr, nullptr, &tooBig, buffer.dc, &src, 0, &blend, ULW_ALPHA));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0xdeadbeef);
    // ULW_ALPHA without a blend function is refused.
    EXPECT_FALSE(UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, buffer.dc, &src, 0, nullptr, ULW_ALPHA));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HWND plain = Create(0, WS_POPUP, 0, 0, 40, 30);
    SetLastError(0xdeadbeef);
    // UpdateLayeredWindow refuses a window without WS_EX_LAYERED.
    EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, nullptr, &size, buffer.dc, &src, 0, &blend, ULW_ALPHA));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DestroyWindow(plain);
    DestroyWindow(hwnd);
}

}  // namespace
