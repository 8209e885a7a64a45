// Lockstep helpers for tests that order threads or run message loops: events with finite
// waits, a window thread that runs a message loop, and a deadline for a loop that cannot
// be given a limit itself. A wait that runs out fails the test and ends the process
// instead of hanging it until the test runner's timeout.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace lockstep {

constexpr std::chrono::seconds kLimit{10};

class Event {
public:
    void set() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = kLimit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Waits for a condition another thread brings about and that has no event of its own
// (a state it sets, a window it shows), looking every millisecond; false when it does not
// come within the limit.
template <typename Condition>
bool Until(Condition condition, std::chrono::milliseconds limit = kLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A deadlock cannot be failed gracefully: the threads involved can never be joined.
[[noreturn]] inline void Hung(const char* what, int line) {
    std::fprintf(stderr, "FAILED (line %d): %s did not finish within the limit - deadlock or lost message\n",
                 line, what);
    std::fflush(stderr);
    std::_Exit(3);
}

#define WAIT_OR_DIE(event, what) \
    do {                         \
        if (!(event).wait()) lockstep::Hung(what, __LINE__); \
    } while (0)

// A wait on a thread whose windows other threads talk to: messages they send (EnableWindow's
// WM_ENABLE, for one, waits for the window's thread) are served meanwhile; posted ones stay.
inline bool WaitServingSends(Event& event) {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    MSG message;
    while (!event.wait(std::chrono::milliseconds(1))) {
        if (std::chrono::steady_clock::now() > end) return false;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    return true;
}

#define WAIT_SERVING_OR_DIE(event, what) \
    do {                                 \
        if (!lockstep::WaitServingSends(event)) lockstep::Hung(what, __LINE__); \
    } while (0)

// On a thread with a window: waits, serving nothing, until another thread's send to it is
// pending (the send stays unserved).
inline bool WaitForPendingSend() {
    const DWORD limit = static_cast<DWORD>(std::chrono::milliseconds(kLimit).count());
    return MsgWaitForMultipleObjects(0, nullptr, FALSE, limit, QS_SENDMESSAGE) == WAIT_OBJECT_0;
}

#define WAIT_FOR_SEND_OR_DIE(what) \
    do {                           \
        if (!lockstep::WaitForPendingSend()) lockstep::Hung(what, __LINE__); \
    } while (0)

// Bounds what cannot be given a limit itself (a GetMessageW loop, a join): when the scope
// has not ended within the limit, the test fails with `what` and the process ends.
class Deadline {
public:
    Deadline(const char* what, int line, std::chrono::milliseconds limit = kLimit)
        : watch_([this, what, line, limit] {
              if (!ended_.wait(limit)) Hung(what, line);
          }) {}
    ~Deadline() {
        ended_.set();
        watch_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    Event ended_;
    std::thread watch_;
};

// Runs `body` on a new thread and joins it, dying when it does not end in time.
class Worker {
public:
    explicit Worker(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              body();
              done_.set();
          }) {}
    void join(int line) {
        if (!done_.wait()) Hung("worker thread", line);
        thread_.join();
    }
    ~Worker() {
        if (thread_.joinable()) join(__LINE__);
    }

private:
    Event done_;
    std::thread thread_;
};

// Creates a window of `className` on its own thread and pumps messages until WM_QUIT.
class WindowThread {
public:
    explicit WindowThread(const wchar_t* className, HWND owner = nullptr)
        : worker_([this, className, owner] {
              threadId_ = GetCurrentThreadId();
              hwnd_ = CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
              ready_.set();
              MSG msg;
              while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
              if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
          }) {
        WAIT_OR_DIE(ready_, "window thread start");
    }
    HWND hwnd() const { return hwnd_; }
    DWORD threadId() const { return threadId_; }
    // Ends the loop (the thread's procedure must call PostQuitMessage on WM_USER+999).
    void stop(int line) {
        PostMessageW(hwnd_, WM_USER + 999, 0, 0);
        worker_.join(line);
    }

private:
    HWND hwnd_ = nullptr;
    DWORD threadId_ = 0;
    Event ready_;
    Worker worker_;
};

}  // namespace lockstep
