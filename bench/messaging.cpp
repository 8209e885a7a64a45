// Message passing of the user32 layer: cross-thread SendMessageW round trips,
// PostMessageW throughput to another thread's window (including its consumption),
// and a post/get/dispatch cycle on one thread. Runs on the memory display.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Handled by Proc, which counts each one in received and replies with wParam + 1.
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kStop = WM_USER + 2;
// Incremented on the Receiver's thread and read by the posting thread; relaxed order is enough
// because only the count is compared.
std::atomic<long> received{0};

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The reply lets the sender check that this handler ran: a wParam of 5 comes back as 6.
        case kPing: received.fetch_add(1, std::memory_order_relaxed); return static_cast<LRESULT>(wParam + 1);
        // Posts WM_QUIT to the thread that owns the window, which ends the GetMessageW loop in
        // Receiver.
        case kStop: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void Register() {
    // The static lambda registers the class once per process, and later calls reuse its result.
    static bool done = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"BenchMessaging";
        return RegisterClassExW(&wc) != 0;
    }();
    if (!done) std::abort();
}

HWND CreateHere() {
    // The window belongs to the calling thread, so only that thread's message loop handles
    // messages sent or posted to it.
    return CreateWindowExW(0, L"BenchMessaging", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// A window on its own thread, pumping messages until stopped.
class Receiver {
public:
    Receiver() {
        Register();
        // The thread creates its window and publishes hwnd_ under mutex_, and the constructor
        // waits for that before hwnd() can be used.
        thread_ = std::thread([this] {
            HWND hwnd = CreateHere();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hwnd_ = hwnd;
            }
            cv_.notify_all();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            DestroyWindow(hwnd);
        });
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return hwnd_ != nullptr; });
    }
    // The kStop post makes the thread quit its loop and destroy its own window, and join then
    // waits for the thread to finish.
    ~Receiver() {
        PostMessageW(hwnd_, kStop, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    HWND hwnd_ = nullptr;
    std::thread thread_;
};

void BM_SendMessageCrossThread(benchmark::State& state) {
    Receiver receiver;
    WPARAM i = 0;
    for (auto _ : state) {
        // SendMessageW blocks until the receiver thread has run Proc, so each iteration is a full
        // round trip.
        LRESULT r = SendMessageW(receiver.hwnd(), kPing, i, 0);
        if (r != static_cast<LRESULT>(i + 1)) state.SkipWithError("wrong result");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendMessageCrossThread)->UseRealTime();

void BM_SendMessageSameThread(benchmark::State& state) {
    Register();
    HWND hwnd = CreateHere();
    // On the owning thread SendMessageW calls Proc directly, without going through a queue.
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(hwnd, kPing, 1, 0));
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(hwnd);
}
BENCHMARK(BM_SendMessageSameThread);

// Posts to another thread's window; the time includes the receiver draining them all.
void BM_PostMessageCrossThread(benchmark::State& state) {
    Receiver receiver;
    // The counter is global and every run of this benchmark shares it, so it starts again from
    // zero here.
    received = 0;
    long posted = 0;
    for (auto _ : state) {
        PostMessageW(receiver.hwnd(), kPing, 0, 0);
        ++posted;
    }
    while (received.load(std::memory_order_relaxed) < posted) std::this_thread::yield();
    state.SetItemsProcessed(posted);
}
BENCHMARK(BM_PostMessageCrossThread)->UseRealTime();

void BM_PostGetDispatchSameThread(benchmark::State& state) {
    Register();
    HWND hwnd = CreateHere();
    MSG msg;
    for (auto _ : state) {
        PostMessageW(hwnd, kPing, 0, 0);
        // Takes a message from this thread's queue, where the post above has just put kPing.
        GetMessageW(&msg, nullptr, 0, 0);
        DispatchMessageW(&msg);
    }
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(hwnd);
}
BENCHMARK(BM_PostGetDispatchSameThread);

}  // namespace

BENCHMARK_MAIN();
