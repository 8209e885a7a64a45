// Process-wide user32 state and the life of per-thread queues.
//
// A thread gets its queue on its first user32 call. When the thread ends, its windows
// end with it (silently: there is no thread left to run their procedures), sends
// waiting on it return 0, and its timers stop.
#include <windows.h>

#include <cwctype>

#include "display/driver.h"
#include "user32/user32_internal.h"

namespace user32 {
namespace {

void EndThreadQueue(const std::shared_ptr<ThreadQueue>& queue) {
    State& state = GetState();
    std::vector<HWND> gone;
    bool hadCapture = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        queue->alive = false;
        for (auto& sent : queue->sent) {
            sent->done = true;
            sent->result = 0;
            if (sent->sender) sent->sender->wake.notify_all();
        }
        queue->sent.clear();
        queue->posted.clear();
        queue->timers.clear();
        for (auto it = state.windows.begin(); it != state.windows.end();) {
            if (it->second->queue == queue) {
                it->second->alive = false;
                gone.push_back(it->first);
                if (state.capture == it->first) {
                    state.capture = nullptr;
                    hadCapture = true;
                }
                if (state.foreground == it->first) state.foreground = nullptr;
                it = state.windows.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(state.topLevel, [&](HWND h) { return state.windows.count(h) == 0; });
    }
    if (hadCapture) Display().setCapture(0);
    for (HWND hwnd : gone) Display().destroyWindow(reinterpret_cast<display::WindowId>(hwnd));
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue) EndThreadQueue(queue);
    }
};

thread_local QueueHolder holder;

std::mutex displayMutex;
display::Driver* sinkAttachedTo = nullptr;

}  // namespace

State& GetState() {
    // Never destroyed: threads may still use it while the process exits.
    static State* state = new State();
    return *state;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!holder.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->threadId = GetCurrentThreadId();
        holder.queue = queue;
    }
    return holder.queue;
}

display::Driver& Display() {
    display::Driver& driver = display::Current();
    std::lock_guard<std::mutex> lock(displayMutex);
    if (sinkAttachedTo != &driver) {
        driver.setSink(&InputSink());
        sinkAttachedTo = &driver;
    }
    return driver;
}

std::shared_ptr<Window> FindLocked(HWND hwnd) {
    State& state = GetState();
    auto it = state.windows.find(hwnd);
    if (it == state.windows.end() || !it->second->alive) return nullptr;
    return it->second;
}

display::ForeignId ForeignLocked(HWND hwnd) {
    State& state = GetState();
    auto it = state.foreignIds.find(hwnd);
    return it == state.foreignIds.end() ? 0 : it->second;
}

HWND NewHandleLocked() {
    // Handles are never reused, so a stale handle stays invalid for the process's life.
    State& state = GetState();
    state.nextHandle += 4;
    return reinterpret_cast<HWND>(state.nextHandle);
}

std::wstring ClassKey(const std::wstring& name) {
    std::wstring key = name;
    for (auto& ch : key) ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    return key;
}

LRESULT CallProc(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        proc = window->proc;
    }
    if (proc == nullptr) return DefWindowProcW(window->handle, message, wParam, lParam);
    return proc(window->handle, message, wParam, lParam);
}

DWORD TickCount() { return GetTickCount(); }

}  // namespace user32
