// JoinWorker on the window thread with memory running out at each of its allocations in
// turn: whichever fails (the event, the helper thread, the wait on the event and the
// queue together), the join still serves what the worker sends to this thread and returns
// once the worker has ended, instead of waiting for a worker that waits for it.
#include <windows.h>

#include <sys/types.h>
#include <unistd.h>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "context/installer_context.h"
#include "runtime/worker_thread.h"
#include "support/allocation_countdown.h"
#include "support/lockstep.h"

namespace {

constexpr UINT kFromWorker = WM_USER + 1;

std::atomic<pid_t> windowThread{0};
std::atomic<HWND> window{nullptr};
std::atomic<int> served{0};

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kFromWorker) {
        ++served;
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Whether the thread sleeps in the kernel (in the join, once the join has begun).
bool Sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'S';
}

// Sends to the window thread's window once that thread waits, as an ending worker does
// when it takes its question down (WM_ENABLE), and ends.
void SendingWorker() {
    lockstep::Until([] { return Sleeping(windowThread); });
    SendMessageW(window, kFromWorker, 0, 0);
}

TEST(JoinWorkerTest, ServesTheWorkersSendWhicheverAllocationFails) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"JoinWorkerTestWindow";
    ASSERT_NE(0, RegisterClassExW(&wc));
    window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window.load());
    windowThread = gettid();
    for (int n = 1; n < 1000; ++n) {
        served = 0;
        installer.workerThread = new boost::thread(SendingWorker);
        bool threw = false;
        bool met = false;
        {
            lockstep::Deadline deadline("JoinWorker serving the worker's send", __LINE__);
            allocation::countdown = n;
            try {
                JoinWorker();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            met = allocation::countdown == 0;
            allocation::countdown = 0;
        }
        ReleaseWorker();
        ASSERT_FALSE(threw) << "bad_alloc left JoinWorker at its allocation " << n;
        EXPECT_EQ(1, served.load()) << "the worker's send, allocation " << n;
        if (!met) break;
    }
    DestroyWindow(window);
}

}  // namespace
