// Conformance tests of one thread's message queue: post and send order, WM_QUIT and
// nested loops, PeekMessageW filters, and timers.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "msg_log.h"
#include "support/lockstep.h"

using msglog::Msg;
using msglog::MsgP;

namespace {

// Filled by Proc and the timer procedures; SetUp empties it before each test.
msglog::Log logged;
// Per-test hook run by the window procedure for WM_USER messages.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> onUser;

// Logs user messages and WM_TIMER; WM_TIMER reaches Proc only for a timer with no TIMERPROC, since
// DispatchMessageW otherwise calls that procedure.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER || message == WM_TIMER) logged.add(hwnd, message, wParam, lParam);
    // A set hook supplies the return value, which is what SendMessageW hands back.
    if (message >= WM_USER && onUser) return onUser(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// lParam tags which procedure ran, 'A' or 'B', and wParam carries the timer id.
void CALLBACK TimerA(HWND hwnd, UINT message, UINT_PTR id, DWORD) { logged.add(hwnd, message, id, 'A'); }
void CALLBACK TimerB(HWND hwnd, UINT message, UINT_PTR id, DWORD) { logged.add(hwnd, message, id, 'B'); }

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered once per process; the window is never shown, as these tests need only its
        // queue.
        static bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = L"User32MessageTest";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        hwnd = CreateWindowExW(0, L"User32MessageTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(hwnd, nullptr);
        logged.take();
        // Each test installs its own hook; null makes Proc fall back to DefWindowProcW.
        onUser = nullptr;
    }
    void TearDown() override {
        onUser = nullptr;
        DestroyWindow(hwnd);
        MSG msg;
        // Drains without dispatching, so leftover posts, timer messages or a pending WM_QUIT
        // cannot reach the next test's loop.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Runs a message loop until WM_QUIT; returns its wParam. A WM_QUIT that never comes
    // fails the test at the deadline.
    static WPARAM Loop() {
        lockstep::Deadline deadline("the message loop (no WM_QUIT)", __LINE__);
        MSG msg;
        // GetMessageW returns 0 for WM_QUIT and -1 on error, both ending the loop; on WM_QUIT
        // msg.wParam holds the code passed to PostQuitMessage.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return msg.wParam;
    }
    HWND hwnd = nullptr;
};

TEST_F(MessageTest, PostedMessagesArriveInOrderAndSendsGoStraightToTheProcedure) {
    // Returns wParam times ten, so the send of 4 yields 40; WM_USER + 3, posted last, ends the
    // loop.
    onUser = [](HWND h, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_USER + 3) PostQuitMessage(0);
        return static_cast<LRESULT>(w * 10);
    };
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 2, 2, 0));
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 9, 4, 0), 40);  // not queued: runs at once
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 3, 3, 0));
    Loop();
    // The send is logged first though it came after two posts, because it ran inside SendMessageW;
    // the posts follow in posting order.
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_USER + 9, 4, 0), MsgP(hwnd, WM_USER + 1, 1, 0),
                                      MsgP(hwnd, WM_USER + 2, 2, 0), MsgP(hwnd, WM_USER + 3, 3, 0)},
                                     logged.take()));
}

TEST_F(MessageTest, PostingToADestroyedWindowFailsAndQueuesNothing) {
    HWND gone = CreateWindowExW(0, L"User32MessageTest", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
    // Queued before the destroy, so the empty queue below shows that destroying removed it.
    ASSERT_TRUE(PostMessageW(gone, WM_USER + 1, 0, 0));
    DestroyWindow(gone);  // drops what was queued for it
    // A sentinel, so the check below sees a code set by the failing call and not one left over.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(gone, WM_USER + 2, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SendMessageW(gone, WM_USER + 3, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(logged.take().empty());
}

TEST_F(MessageTest, QuitComesAfterPostedMessagesAndCarriesTheExitCode) {
    // Posted first, yet WM_QUIT comes last: it is only returned once no posted message remains.
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 0, 0));
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // the flag was cleared
}

TEST_F(MessageTest, QuitEndsOnlyTheInnermostLoop) {
    // WM_USER+1 runs a nested loop, as a modal box does; WM_USER+2 ends it; after it the
    // handler posts WM_USER+3, which ends the outer loop.
    onUser = [](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER + 1) {
            PostMessageW(h, WM_USER + 2, 0, 0);
            // Dispatches WM_USER + 4 and WM_USER + 2 from the one thread queue; WM_USER + 2 posts
            // quit 5, which ends only this loop and is returned here.
            WPARAM code = Loop();
            logged.add(h, WM_USER + 100, code, 0);
            // Posted after the nested loop returned, so the outer loop dispatches it and ends on
            // quit 6.
            PostMessageW(h, WM_USER + 3, 0, 0);
        } else if (m == WM_USER + 2) {
            PostQuitMessage(5);
        } else if (m == WM_USER + 3) {
            PostQuitMessage(6);
        }
        return 0;
    };
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    // Queued ahead of WM_USER + 2, so the nested loop, not the outer one, dispatches it.
    PostMessageW(hwnd, WM_USER + 4, 0, 0);
    EXPECT_EQ(Loop(), 6u);
    EXPECT_TRUE(msglog::SameSequence({Msg(hwnd, WM_USER + 1), Msg(hwnd, WM_USER + 4), Msg(hwnd, WM_USER + 2),
                                      MsgP(hwnd, WM_USER + 100, 5, 0), Msg(hwnd, WM_USER + 3)},
                                     logged.take()))
        << "the nested loop dispatches every message of the thread, then ends on its own WM_QUIT";
}

TEST_F(MessageTest, PeekMessageFiltersAndLeavesMessagesWhenAsked) {
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    PostMessageW(nullptr, WM_USER + 2, 0, 0);  // a thread message
    PostMessageW(hwnd, WM_USER + 3, 0, 0);
    MSG msg;
    // The range filter skips the two earlier messages; PM_NOREMOVE leaves WM_USER + 3 in the
    // queue.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
    // An hwnd of -1 asks for thread messages only, those posted with a null window.
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(DispatchMessageW(&msg), 0);  // nothing to dispatch a thread message to
    // The window's messages come in posting order: WM_USER + 1, then the peeked WM_USER + 3.
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x1234), 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Waits for and dispatches one message; fails instead of hanging when none comes.
MSG PumpOne(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Polls with a 1 ms sleep instead of blocking in GetMessageW, so the limit always ends the
    // wait and a timeout becomes a test failure.
    auto end = std::chrono::steady_clock::now() + limit;
    MSG msg{};
    while (std::chrono::steady_clock::now() < end) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            return msg;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no message within the limit";
    return msg;
}

TEST_F(MessageTest, TimerCallsItsProcedureWithTheTimerId) {
    ASSERT_EQ(SetTimer(hwnd, 1, 10, TimerA), 1u);
    MSG msg = PumpOne();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 1u);
    // lParam carries the TIMERPROC's address, and DispatchMessageW calls that procedure instead of
    // Proc.
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&TimerA));
    EXPECT_TRUE(msglog::SameSequence({MsgP(hwnd, WM_TIMER, 1, 'A')}, logged.take()))
        << "the TIMERPROC runs instead of the window procedure";
    ASSERT_TRUE(KillTimer(hwnd, 1));
}

TEST_F(MessageTest, SameIdReplacesTheTimerAndOtherIdsStayApart) {
    ASSERT_NE(SetTimer(hwnd, 1, 10, TimerA), 0u);
    // Same window and id: id 1 keeps ticking, but now through TimerB.
    ASSERT_NE(SetTimer(hwnd, 1, 10, TimerB), 0u);   // replaces: only B runs for id 1
    ASSERT_NE(SetTimer(hwnd, 2, 10, nullptr), 0u);  // no procedure: WM_TIMER reaches the window
    std::vector<msglog::Entry> log;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool sawOne = false, sawTwo = false;
    // Pumps until both ids fired at least once, within five seconds; repeated ticks are all kept
    // and checked below.
    while (!(sawOne && sawTwo) && std::chrono::steady_clock::now() < end) {
        PumpOne();
        for (const auto& e : logged.take()) {
            log.push_back(e);
            if (e.wParam == 1) sawOne = true;
            if (e.wParam == 2) sawTwo = true;
        }
    }
    ASSERT_TRUE(sawOne && sawTwo);
    for (const auto& e : log) {
        EXPECT_EQ(e.message, static_cast<UINT>(WM_TIMER));
        if (e.wParam == 1) {
            // Every tick of id 1 must carry 'B'; a single 'A' would show the first procedure still
            // running.
            EXPECT_EQ(e.lParam, 'B');
        }
        if (e.wParam == 2) {
            EXPECT_EQ(e.lParam, 0) << "id 2 goes to the window procedure unchanged";
        }
    }
    ASSERT_TRUE(KillTimer(hwnd, 1));
    ASSERT_TRUE(KillTimer(hwnd, 2));
    SetLastError(0xdeadbeef);
    // Id 2 is already gone, so a second kill fails and sets some error code.
    EXPECT_FALSE(KillTimer(hwnd, 2));
    EXPECT_NE(GetLastError(), 0xdeadbeefu);
}

TEST_F(MessageTest, KilledTimerFiresNoMore) {
    ASSERT_NE(SetTimer(hwnd, 1, 10, TimerA), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // due, but not yet taken
    ASSERT_TRUE(KillTimer(hwnd, 1));
    MSG msg;
    // The timer was due, yet after KillTimer nothing for it is retrieved.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, TimersDoNotStarvePostedMessages) {
    ASSERT_NE(SetTimer(hwnd, 1, 10, TimerA), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the timer is due
    for (int i = 0; i < 3; ++i) PostMessageW(hwnd, WM_USER + i, 0, 0);
    std::vector<UINT> order;
    for (int i = 0; i < 4; ++i) order.push_back(PumpOne().message);
    // The due timer waits behind all three posts: WM_TIMER is only retrieved once no posted
    // message is left.
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2, WM_TIMER}));
    KillTimer(hwnd, 1);
}

// Timer procedures are CALLBACK (stdcall on 32-bit Windows): named functions, not lambdas.
int* tickCounter;
void CALLBACK CountToThreeThenQuit(HWND, UINT, UINT_PTR, DWORD) {
    // A TIMERPROC cannot capture the test's counter, so it reaches it through tickCounter; the
    // third tick ends the innermost loop.
    if (++*tickCounter == 3) PostQuitMessage(0);
}

TEST_F(MessageTest, TimersKeepFiringInsideANestedLoop) {
    int ticks = 0;
    tickCounter = &ticks;
    onUser = [](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER + 1) Loop();  // a modal loop
        return 0;
    };
    // Set before the post, so the ticks arrive while the nested loop runs.
    ASSERT_NE(SetTimer(hwnd, 1, 10, CountToThreeThenQuit), 0u);
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    PumpOne();  // runs the nested loop until the third tick
    // Exactly 3: the quit posted on the third tick ends the nested loop, and the timer is killed
    // before anything is pumped again.
    EXPECT_EQ(ticks, 3);
    KillTimer(hwnd, 1);
}

TEST_F(MessageTest, ThreadTimerGetsAFreshIdAndDispatchesToItsProcedure) {
    // With no window the id argument is ignored and SetTimer returns a new nonzero id, which
    // KillTimer must then use.
    UINT_PTR id = SetTimer(nullptr, 0, 10, TimerA);
    ASSERT_NE(id, 0u);
    MSG msg = PumpOne();
    // A thread timer's message has no window; DispatchMessageW still calls TimerA, with a null
    // hwnd.
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, id);
    EXPECT_TRUE(msglog::SameSequence({MsgP(nullptr, WM_TIMER, id, 'A')}, logged.take()));
    EXPECT_TRUE(KillTimer(nullptr, id));
}

int periodTicks;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++periodTicks; }

// Real time, with a generous tolerance: a 30 ms timer over 600 ms ticks about 20 times.
TEST_F(MessageTest, ThirtyMillisecondTimerTicksAtRoughlyItsPeriod) {
    int& ticks = periodTicks;
    ticks = 0;
    // Due every 30 ms; over the 600 ms loop an ideal run gives 600 / 30 = 20 ticks.
    ASSERT_NE(SetTimer(hwnd, 1, 30, CountTick), 0u);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    KillTimer(hwnd, 1);
    // 8 allows late ticks on a busy machine and 21 one beyond the ideal 20, while a timer running
    // at twice its rate, about 40 ticks, still fails.
    EXPECT_GE(ticks, 8);
    EXPECT_LE(ticks, 21);
}

}  // namespace
