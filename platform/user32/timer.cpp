// Timers: SetTimer, KillTimer, and the WM_TIMER messages the queue makes from them.
//
// A timer belongs to the queue of the thread that set it. WM_TIMER is never queued:
// the queue makes one when a timer is due and nothing posted is waiting, so timers
// never starve posted messages and a slow consumer gets one WM_TIMER per period, not
// a backlog. The waiting thread sleeps until the earliest due time.
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <new>

#include "user32/user32_internal.h"

namespace user32 {
namespace {

bool FilterTakes(HWND filter, HWND hwnd) {
    if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
    return filter == nullptr || filter == hwnd;
}

Timer* FindTimer(ThreadQueue& queue, HWND hwnd, UINT_PTR id) {
    for (Timer& timer : queue.timers) {
        if (timer.hwnd == hwnd && timer.id == id) return &timer;
    }
    return nullptr;
}

}  // namespace

bool TakeTimerLocked(ThreadQueue& queue, HWND filter, UINT min, UINT max, bool remove, MSG* msg) {
    if (!(min == 0 && max == 0) && (WM_TIMER < min || WM_TIMER > max)) return false;
    Clock::time_point now = Clock::now();
    Timer* due = nullptr;
    for (Timer& timer : queue.timers) {
        if (timer.due > now || !FilterTakes(filter, timer.hwnd)) continue;
        if (due == nullptr || timer.due < due->due) due = &timer;
    }
    if (due == nullptr) return false;
    *msg = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), TickCount(),
               GetState().lastCursor};
    if (remove) due->due = now + std::chrono::milliseconds(due->elapse);
    return true;
}

Clock::time_point NextTimerDueLocked(const ThreadQueue& queue) {
    Clock::time_point next = Clock::time_point::max();
    for (const Timer& timer : queue.timers) {
        if (timer.due < next) next = timer.due;
    }
    return next;
}

bool IsTimerProcLocked(const ThreadQueue& queue, HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    for (const Timer& timer : queue.timers) {
        if (timer.hwnd == hwnd && timer.id == id && timer.proc == proc) return true;
    }
    return false;
}

}  // namespace user32

using namespace user32;

namespace {
UINT_PTR SetOrReplaceTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (uElapse < USER_TIMER_MINIMUM) uElapse = USER_TIMER_MINIMUM;
    if (uElapse > USER_TIMER_MAXIMUM) uElapse = USER_TIMER_MAXIMUM;
    State& state = GetState();
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (hWnd != nullptr) {
        std::shared_ptr<Window> window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (window->queue != queue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    } else if (FindTimer(*queue, nullptr, nIDEvent) == nullptr) {
        do {
            nIDEvent = ++queue->nextThreadTimerId;
        } while (nIDEvent == 0 || FindTimer(*queue, nullptr, nIDEvent) != nullptr);
    }
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(uElapse);
    if (Timer* existing = FindTimer(*queue, hWnd, nIDEvent)) {
        existing->elapse = uElapse;
        existing->proc = lpTimerFunc;
        existing->due = due;
    } else {
        queue->timers.push_back(Timer{hWnd, nIDEvent, uElapse, lpTimerFunc, due});
    }
    return nIDEvent != 0 ? nIDEvent : 1;
}
}  // namespace

// Creates or replaces (same window, same id) a timer of the calling thread. The window
// must belong to the calling thread. Periods are clamped to [USER_TIMER_MINIMUM,
// USER_TIMER_MAXIMUM]. With hWnd NULL a new thread timer id is made unless nIDEvent
// names an existing thread timer. Returns the timer id (1 for id 0 on a window), or 0
// with ERROR_INVALID_WINDOW_HANDLE (no window) or ERROR_ACCESS_DENIED (another
// thread's window).
extern "C" UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    try {
        return SetOrReplaceTimer(hWnd, nIDEvent, uElapse, lpTimerFunc);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

namespace {
BOOL StopTimer(HWND hWnd, UINT_PTR uIDEvent) {
    State& state = GetState();
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (hWnd != nullptr) {
        std::shared_ptr<Window> window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = window->queue;
    }
    Timer* timer = FindTimer(*queue, hWnd, uIDEvent);
    if (timer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    queue->timers.erase(queue->timers.begin() + (timer - queue->timers.data()));
    return TRUE;
}
}  // namespace

// Stops a timer; a WM_TIMER for it is never made afterwards. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for no window and ERROR_INVALID_PARAMETER when no such
// timer exists.
extern "C" BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    try {
        return StopTimer(hWnd, uIDEvent);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
