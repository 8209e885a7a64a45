// Cross-thread conformance tests: send vs post between threads, mutual sends, sends
// served while sending and inside nested loops, sends to windows whose thread ends or
// that are destroyed, the calls any thread may make on another thread's window, and
// waiting for kernel objects and the queue together.
// Every wait is finite (see support/lockstep.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "msg_log.h"
#include "support/lockstep.h"

using lockstep::Event;
using lockstep::WindowThread;
using lockstep::Worker;

namespace {

constexpr UINT kStop = WM_USER + 999;
constexpr UINT kWhoRuns = WM_USER + 1;      // returns the id of the thread running the procedure
constexpr UINT kSendBack = WM_USER + 2;     // sends kWhoRuns to the window in wParam, returns its result + 1
constexpr UINT kNestedLoop = WM_USER + 3;   // runs a nested loop until WM_QUIT, returns its wParam
constexpr UINT kQuitNested = WM_USER + 4;   // PostQuitMessage(wParam)
constexpr UINT kDestroyOther = WM_USER + 5; // destroys the window in wParam

msglog::Log logged;
lockstep::Event* nestedEntered = nullptr;  // set when a nested loop starts, if given
lockstep::Event* nestedLeft = nullptr;     // set when a nested loop has ended, if given

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER || message == WM_ENABLE || message == WM_CLOSE || message == WM_DESTROY) {
        logged.add(hwnd, message, wParam, lParam);
    }
    switch (message) {
        case kStop: PostQuitMessage(0); return 0;
        case kWhoRuns: return static_cast<LRESULT>(GetCurrentThreadId());
        case kSendBack: return SendMessageW(reinterpret_cast<HWND>(wParam), kWhoRuns, 0, 0) + 1;
        case kNestedLoop: {
            if (nestedEntered != nullptr) nestedEntered->set();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            if (nestedLeft != nullptr) nestedLeft->set();
            return static_cast<LRESULT>(msg.wParam);
        }
        case kQuitNested: PostQuitMessage(static_cast<int>(wParam)); return 0;
        case kDestroyOther: return DestroyWindow(reinterpret_cast<HWND>(wParam));
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

const wchar_t* Class() {
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"User32ThreadTest";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return L"User32ThreadTest";
}

HWND CreateHere(HWND owner = nullptr) {
    return CreateWindowExW(0, Class(), L"", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
}

TEST(CrossThread, SendRunsTheProcedureOnTheOwningThreadAndReturnsItsResult) {
    WindowThread other(Class());
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(other.hwnd(), kWhoRuns, 0, 0)), other.threadId());
    HWND mine = CreateHere();
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(mine, kWhoRuns, 0, 0)), GetCurrentThreadId());
    DestroyWindow(mine);
    other.stop(__LINE__);
}

TEST(CrossThread, PostReturnsAtOnceAndTheMessageRunsOnTheOwningThread) {
    // The owning thread is not pumping while the post is made.
    Event created, posted;
    HWND hwnd = nullptr;
    std::atomic<DWORD> ranOn{0};
    Worker owner([&] {
        hwnd = CreateHere();
        created.set();
        WAIT_OR_DIE(posted, "post");
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_USER + 50) ranOn = static_cast<DWORD>(DispatchMessageW(&msg) ? 0 : GetCurrentThreadId());
            if (msg.message == WM_USER + 50) PostQuitMessage(0);
        }
        DestroyWindow(hwnd);
    });
    WAIT_OR_DIE(created, "window creation");
    EXPECT_TRUE(PostMessageW(hwnd, WM_USER + 50, 0, 0));
    posted.set();
    owner.join(__LINE__);
    EXPECT_NE(ranOn.load(), 0u);
    EXPECT_NE(ranOn.load(), GetCurrentThreadId());
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 50, 0, 0)) << "the window ended with its thread";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(CrossThread, ASenderServesSendsMadeToItWhileItWaits) {
    // Main sends to the other thread; its procedure sends back to main's window, which
    // main serves while it is still waiting in its own SendMessageW.
    WindowThread other(Class());
    HWND mine = CreateHere();
    LRESULT result = SendMessageW(other.hwnd(), kSendBack, reinterpret_cast<WPARAM>(mine), 0);
    EXPECT_EQ(static_cast<DWORD>(result), GetCurrentThreadId() + 1);
    DestroyWindow(mine);
    other.stop(__LINE__);
}

TEST(CrossThread, TwoThreadsSendingToEachOtherAtOnceDoNotDeadlock) {
    HWND first = nullptr, second = nullptr;
    Event firstReady, secondReady;
    std::atomic<LRESULT> firstResult{0}, secondResult{0};
    std::atomic<DWORD> firstId{0}, secondId{0};
    Event go;
    Worker a([&] {
        firstId = GetCurrentThreadId();
        first = CreateHere();
        firstReady.set();
        WAIT_OR_DIE(secondReady, "second window");
        WAIT_OR_DIE(go, "start");
        firstResult = SendMessageW(second, kWhoRuns, 0, 0);
        // Stay serving until the other side is done too.
        MSG msg;
        while (secondResult.load() == 0 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        while (secondResult.load() == 0) {
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            std::this_thread::yield();
        }
        DestroyWindow(first);
    });
    Worker b([&] {
        secondId = GetCurrentThreadId();
        WAIT_OR_DIE(firstReady, "first window");
        second = CreateHere();
        secondReady.set();
        WAIT_OR_DIE(go, "start");
        secondResult = SendMessageW(first, kWhoRuns, 0, 0);
        MSG msg;
        while (firstResult.load() == 0) {
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            std::this_thread::yield();
        }
        DestroyWindow(second);
    });
    go.set();
    a.join(__LINE__);
    b.join(__LINE__);
    EXPECT_EQ(static_cast<DWORD>(firstResult.load()), secondId.load());
    EXPECT_EQ(static_cast<DWORD>(secondResult.load()), firstId.load());
}

TEST(CrossThread, SendsAreServedInsideANestedLoop) {
    WindowThread other(Class());
    Event nestedRunning, nestedEnded;
    nestedEntered = &nestedRunning;
    nestedLeft = &nestedEnded;
    logged.take();
    // The other thread enters a nested loop (as a modal box does) through a post.
    PostMessageW(other.hwnd(), kNestedLoop, 0, 0);
    WAIT_OR_DIE(nestedRunning, "nested loop start");
    nestedEntered = nullptr;
    // A send reaches it inside the nested loop; then end the nested loop.
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(other.hwnd(), kWhoRuns, 0, 0)), other.threadId());
    PostMessageW(other.hwnd(), kQuitNested, 9, 0);
    WAIT_OR_DIE(nestedEnded, "nested loop end");
    nestedLeft = nullptr;
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(other.hwnd(), kWhoRuns, 0, 0)), other.threadId())
        << "the outer loop goes on after the nested one ended";
    other.stop(__LINE__);
    auto log = msglog::Only(logged.take(), {kNestedLoop, kQuitNested, kWhoRuns});
    EXPECT_TRUE(msglog::SameSequence({msglog::Msg(other.hwnd(), kNestedLoop), msglog::Msg(other.hwnd(), kWhoRuns),
                                      msglog::Msg(other.hwnd(), kQuitNested), msglog::Msg(other.hwnd(), kWhoRuns)},
                                     log));
}

TEST(CrossThread, SendToAWindowWhoseThreadEndsReturnsZero) {
    Event created, release;
    HWND hwnd = nullptr;
    Worker owner([&] {
        hwnd = CreateHere();
        created.set();
        WAIT_OR_DIE(release, "release");
        WAIT_FOR_SEND_OR_DIE("the send to arrive");
        // Ends without ever pumping: the pending send must come back with 0.
    });
    WAIT_OR_DIE(created, "window creation");
    std::atomic<bool> returned{false};
    LRESULT result = -1;
    Worker sender([&] {
        release.set();
        result = SendMessageW(hwnd, kWhoRuns, 0, 0);
        returned = true;
    });
    sender.join(__LINE__);
    owner.join(__LINE__);
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(CrossThread, SendToAWindowDestroyedBeforeItIsServedReturnsZero) {
    Event created, sending, answered;
    HWND target = nullptr;
    Worker owner([&] {
        target = CreateHere();
        created.set();
        WAIT_OR_DIE(sending, "send");
        WAIT_FOR_SEND_OR_DIE("the send to arrive");
        DestroyWindow(target);  // without having served it
        // The thread lives on until the send is answered: the answer comes from the destroy.
        WAIT_OR_DIE(answered, "the answer to a send whose window was destroyed");
    });
    WAIT_OR_DIE(created, "window creation");
    LRESULT result = -1;
    Worker sender([&] {
        sending.set();
        result = SendMessageW(target, kWhoRuns, 0, 0);
        answered.set();
    });
    sender.join(__LINE__);
    owner.join(__LINE__);
    EXPECT_EQ(result, 0);
}

TEST(CrossThread, EnableWindowWaitsForTheOwningThreadsWmEnable) {
    // EnableWindow sends WM_ENABLE: it returns once the window's own thread has run it.
    Event created, enabled, blocked, checked;
    HWND hwnd = nullptr;
    Worker owner([&] {
        hwnd = CreateHere();
        created.set();
        WAIT_SERVING_OR_DIE(enabled, "the enable checks");
        // Now busy (not pumping): what follows must not wait for this thread.
        blocked.set();
        WAIT_OR_DIE(checked, "the checks on a blocked thread");
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        DestroyWindow(hwnd);
    });
    WAIT_OR_DIE(created, "window creation");
    HWND box = CreateHere(hwnd);  // a window of this thread owned by the other thread's window
    logged.take();
    EXPECT_EQ(GetParent(box), hwnd);
    EXPECT_FALSE(EnableWindow(hwnd, FALSE));
    EXPECT_TRUE(msglog::SameSequence({msglog::MsgP(hwnd, WM_ENABLE, FALSE, 0)},
                                     msglog::Only(logged.take(), {WM_ENABLE})))
        << "WM_ENABLE ran before EnableWindow returned";
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_TRUE(EnableWindow(GetParent(box), TRUE));
    EXPECT_TRUE(msglog::SameSequence({msglog::MsgP(hwnd, WM_ENABLE, TRUE, 0)},
                                     msglog::Only(logged.take(), {WM_ENABLE})));
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    EXPECT_FALSE(EnableWindow(hwnd, TRUE)) << "no change, no message";
    enabled.set();
    WAIT_OR_DIE(blocked, "the owner to stop pumping");
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    EXPECT_EQ(GetParent(box), hwnd);
    // Returns without waiting for the blocked thread; whether the window may take the
    // foreground is the system's choice (Wine, for one, leaves a hidden window out of it).
    SetForegroundWindow(hwnd);
    checked.set();
    owner.join(__LINE__);
    EXPECT_TRUE(msglog::Only(logged.take(), {WM_ENABLE}).empty()) << "an unchanged state sends nothing";
    EXPECT_EQ(GetParent(box), nullptr) << "the owner ended with its thread";
    DestroyWindow(box);
}

TEST(CrossThread, ShowAndMoveOfAnotherThreadsWindowRunOnThatThread) {
    WindowThread other(Class());
    EXPECT_FALSE(ShowWindow(other.hwnd(), SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(other.hwnd()));
    EXPECT_TRUE(MoveWindow(other.hwnd(), 3, 4, 50, 60, TRUE));
    RECT r;
    ASSERT_TRUE(GetWindowRect(other.hwnd(), &r));
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.bottom, 64);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DestroyWindow(other.hwnd()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // SetTimer on another thread's window is outside its contract ("must be owned by the
    // calling thread") with no documented failure: Windows accepts it within one process,
    // the layer refuses it; nothing here states either.
    other.stop(__LINE__);
}

// The program's pattern: a worker thread opens a modal box owned by the main window
// (disabling it), and the main thread closes that box with SendMessageW(WM_CLOSE); the
// box re-enables its owner and its destruction ends the worker's nested loop.
LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE: EnableWindow(GetParent(hwnd), TRUE); break;
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(CrossThread, ABoxOnAWorkerThreadOwnedByTheMainWindowIsClosedFromTheMainThread) {
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = BoxProc;
        wc.lpszClassName = L"User32ThreadTestBox";
        return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND main = CreateHere();
    Event open;
    HWND box = nullptr;
    std::atomic<bool> loopEnded{false};
    Worker worker([&] {
        EnableWindow(main, FALSE);
        box = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, L"User32ThreadTestBox", nullptr, WS_POPUP, 0, 0, 360,
                              200, main, nullptr, nullptr, nullptr);
        open.set();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        loopEnded = true;
        SetForegroundWindow(main);
    });
    WAIT_SERVING_OR_DIE(open, "box creation");  // the worker's EnableWindow waits for this thread
    EXPECT_FALSE(IsWindowEnabled(main));
    SendMessageW(box, WM_CLOSE, 0, 0);  // returns once the worker has destroyed the box
    EXPECT_FALSE(IsWindow(box));
    EXPECT_TRUE(IsWindowEnabled(main));
    worker.join(__LINE__);
    EXPECT_TRUE(loopEnded.load());
    DestroyWindow(main);
}

// MsgWaitForMultipleObjects: waiting for kernel objects and for this thread's queue at once.

void DrainQueue() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(MsgWait, ReturnsTheIndexOfTheEventSetAndAnAutoResetEventIsTakenByTheWait) {
    DrainQueue();
    HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ASSERT_NE(events[0], nullptr);
    ASSERT_NE(events[1], nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 0, QS_SENDMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
    Worker setter([&] { SetEvent(events[1]); });
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 10000, QS_SENDMESSAGE), WAIT_OBJECT_0 + 1);
    setter.join(__LINE__);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 0, QS_SENDMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(events[0]);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 0, QS_SENDMESSAGE), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 0, QS_SENDMESSAGE), WAIT_OBJECT_0);  // manual reset
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

TEST(MsgWait, OnlyWhatArrivedSinceTheThreadLastLookedAtItsQueueEndsTheWait) {
    DrainQueue();
    constexpr UINT kPosted = WM_USER + 50;
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(PostMessageW(nullptr, kPosted, 0, 0));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_SENDMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, kPosted, kPosted, PM_NOREMOVE));  // seen, still queued
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(PostMessageW(nullptr, kPosted, 0, 0));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    DrainQueue();
}

// The wait a thread with windows makes for another thread that may send to it first (a
// worker's last WM_ENABLE): each send ends the wait, the next look at the queue serves it.
TEST(MsgWait, ServesSendsBetweenWaitsUntilTheSenderSetsTheEvent) {
    DrainQueue();
    HWND here = CreateHere();
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(done, nullptr);
    std::atomic<LRESULT> answers[3] = {};
    Worker sender([&] {
        for (auto& answer : answers) answer = SendMessageW(here, kWhoRuns, 0, 0);
        SetEvent(done);
    });
    int wokenByInput = 0;
    for (;;) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        const DWORD woken = MsgWaitForMultipleObjects(1, &done, FALSE, 10000, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0) break;
        ASSERT_EQ(woken, WAIT_OBJECT_0 + 1);
        ASSERT_LE(++wokenByInput, 3);
    }
    sender.join(__LINE__);
    for (auto& answer : answers) EXPECT_EQ(answer.load(), static_cast<LRESULT>(GetCurrentThreadId()));
    CloseHandle(done);
    DestroyWindow(here);
}

TEST(MsgWait, TimesOutAndRefusesBadArguments) {
    DrainQueue();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    HANDLE bogus = HANDLE(uintptr_t(0x12345678));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &bogus, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS, event);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, tooMany.data(), FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(event);
}

}  // namespace
