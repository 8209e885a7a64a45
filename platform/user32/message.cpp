// Messages: PostMessageW, SendMessageW, GetMessageW, PeekMessageW, TranslateMessage,
// DispatchMessageW, PostQuitMessage, CallWindowProcW.
//
// Each thread has one queue. Retrieval order, as on Windows: messages sent by other
// threads (served at once, never returned), then posted messages and input in arrival
// order, then WM_QUIT once the quit flag is set and nothing posted matches, then
// WM_PAINT for a window whose update region is not empty (paint.cpp), then WM_TIMER for
// a due timer. A waiting thread sleeps on its queue's condition variable
// until something arrives or the next timer is due: no polling.
//
// SendMessageW to another thread's window queues the message on that thread and waits;
// while waiting, the sender serves messages sent to itself, so two threads may send to
// each other. The receiver serves sends in GetMessageW, PeekMessageW, or while it is
// itself waiting in SendMessageW. A send whose window is destroyed or whose thread ends
// before it is served returns 0.
#include <windows.h>

#include "user32/user32_internal.h"

namespace user32 {

DWORD StatusBitsOf(UINT message) {
    if (message == WM_MOUSEMOVE) return QS_MOUSEMOVE;
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return QS_MOUSEBUTTON;
    return QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

bool PostInputLocked(ThreadQueue& queue, const QueuedMessage& entry) {
    if (!queue.alive) return false;
    queue.posted.push_back(entry);
    queue.changedBits |= StatusBitsOf(entry.msg.message);
    queue.wake.notify_all();
    return true;
}

bool PostLocked(ThreadQueue& queue, const MSG& msg) { return PostInputLocked(queue, QueuedMessage{msg, false, nullptr}); }

void ForgetWindowLocked(ThreadQueue& queue, HWND hwnd) {
    std::erase_if(queue.posted, [hwnd](const QueuedMessage& m) { return m.input ? m.under == hwnd : m.msg.hwnd == hwnd; });
    std::erase_if(queue.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    for (auto it = queue.sent.begin(); it != queue.sent.end();) {
        if ((*it)->hwnd != hwnd) {
            ++it;
            continue;
        }
        (*it)->done = true;
        (*it)->result = 0;
        if ((*it)->sender) (*it)->sender->wake.notify_all();
        it = queue.sent.erase(it);
    }
}

LRESULT HandleInternal(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kInternalShow: return ShowOnOwnThread(window, static_cast<int>(wParam));
        case kInternalMove: {
            RECT r = *reinterpret_cast<const RECT*>(lParam);
            return MoveOnOwnThread(window, r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        default: return 0;
    }
}

namespace {

bool IsInternal(UINT message) { return message == kInternalShow || message == kInternalMove; }

LRESULT Deliver(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsInternal(message)) return HandleInternal(window, message, wParam, lParam);
    return CallProc(window, message, wParam, lParam);
}

// Serves the oldest message sent to this thread. The lock is held on entry and on
// return, and released while the procedure runs.
void ServeOne(std::unique_lock<std::mutex>& lock, ThreadQueue& queue) {
    std::shared_ptr<SentMessage> sent = queue.sent.front();
    queue.sent.pop_front();
    std::shared_ptr<Window> window = FindLocked(sent->hwnd);
    LRESULT result = 0;
    if (window && window->queue.get() == &queue) {
        lock.unlock();
        result = Deliver(window, sent->message, sent->wParam, sent->lParam);
        lock.lock();
    }
    sent->result = result;
    sent->done = true;
    if (sent->sender) sent->sender->wake.notify_all();
}

enum class InputFate { Here, Dropped, Moved };

// Gives queued pointer input its target as it is retrieved: the capture window, else the
// window that was under the pointer. Input for a window that is gone or disabled is
// dropped; input whose target belongs to another thread moves to that thread's queue.
// Under the lock.
InputFate ResolveInputLocked(ThreadQueue& queue, QueuedMessage& entry) {
    const State& state = GetState();
    const HWND target = state.capture != nullptr ? state.capture : entry.under;
    std::shared_ptr<Window> window = FindLocked(target);
    if (!window || (window->style & WS_DISABLED)) return InputFate::Dropped;
    entry.msg.hwnd = target;
    const auto x = static_cast<short>(entry.msg.pt.x - window->rect.left);
    const auto y = static_cast<short>(entry.msg.pt.y - window->rect.top);
    entry.msg.lParam = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
    if (window->queue.get() == &queue) return InputFate::Here;
    PostInputLocked(*window->queue, entry);
    return InputFate::Moved;
}

bool Matches(const MSG& msg, HWND filter, UINT min, UINT max) {
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd != nullptr) return false;
    } else if (filter != nullptr && msg.hwnd != filter) {
        return false;
    }
    if (min == 0 && max == 0) return true;
    return msg.message >= min && msg.message <= max;
}

// The core of GetMessageW (wait) and PeekMessageW (no wait). False only without wait.
bool Retrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
    State& state = GetState();
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::unique_lock<std::mutex> lock(state.mutex);
    queue->changedBits = 0;
    for (;;) {
        while (!queue->sent.empty()) ServeOne(lock, *queue);
        for (auto it = queue->posted.begin(); it != queue->posted.end();) {
            if (it->input && ResolveInputLocked(*queue, *it) != InputFate::Here) {
                it = queue->posted.erase(it);
                continue;
            }
            if (!Matches(it->msg, filter, min, max)) {
                ++it;
                continue;
            }
            *out = it->msg;
            if (remove) queue->posted.erase(it);
            return true;
        }
        if (queue->quit) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, TickCount(), state.lastCursor};
            if (remove) queue->quit = false;
            return true;
        }
        if (TakePaintLocked(*queue, filter, min, max, out)) return true;
        if (TakeTimerLocked(*queue, filter, min, max, remove, out)) return true;
        if (!wait) return false;
        Clock::time_point due = NextTimerDueLocked(*queue);
        if (due == Clock::time_point::max()) {
            queue->wake.wait(lock);
        } else {
            queue->wake.wait_until(lock, due);
        }
    }
}

// -1 after setting the error when the filter names no window of this thread.
bool ValidFilter(HWND filter) {
    if (filter == nullptr || filter == reinterpret_cast<HWND>(-1)) return true;
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(filter);
    return window && window->queue == CurrentQueue();
}

}  // namespace

LRESULT SendCore(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool wantsReply) {
    State& state = GetState();
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(state.mutex);
    std::shared_ptr<Window> window = FindLocked(hwnd);
    if (!window) {
        SetLastError(ForeignLocked(hwnd) != 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window->queue == self) {
        lock.unlock();
        return Deliver(window, message, wParam, lParam);
    }
    ThreadQueue& target = *window->queue;
    if (!target.alive) return 0;
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->wantsReply = wantsReply;
    if (wantsReply) sent->sender = self;
    target.sent.push_back(sent);
    target.changedBits |= QS_SENDMESSAGE;
    target.wake.notify_all();
    if (!wantsReply) return 0;
    while (!sent->done) {
        if (!self->sent.empty()) {
            ServeOne(lock, *self);
            continue;
        }
        self->wake.wait(lock);
    }
    return sent->result;
}

}  // namespace user32

using namespace user32;

// Queues a message for the window's thread and returns at once. hWnd NULL posts a
// thread message to the calling thread. FALSE with ERROR_INVALID_WINDOW_HANDLE when
// the window does not exist (nothing is queued); ERROR_ACCESS_DENIED for a window of
// another process.
extern "C" BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    State& state = GetState();
    if (hWnd == nullptr) {
        std::shared_ptr<ThreadQueue> queue = CurrentQueue();
        std::lock_guard<std::mutex> lock(state.mutex);
        PostLocked(*queue, MSG{nullptr, Msg, wParam, lParam, TickCount(), state.lastCursor});
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    std::shared_ptr<Window> window = FindLocked(hWnd);
    if (!window) {
        SetLastError(ForeignLocked(hWnd) != 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!PostLocked(*window->queue, MSG{hWnd, Msg, wParam, lParam, TickCount(), state.lastCursor})) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Calls the procedure directly for a window of this thread; for another thread's
// window waits until that thread has run it (serving sends to this thread meanwhile)
// and returns its result. 0 with ERROR_INVALID_WINDOW_HANDLE for no window, and 0
// when the window or its thread ends before the message is served.
extern "C" LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return SendCore(hWnd, Msg, wParam, lParam, true);
}

// Waits for a message. Returns 0 for WM_QUIT, -1 (ERROR_INVALID_WINDOW_HANDLE) when
// hWnd is not a window of this thread, else nonzero.
extern "C" BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (lpMsg == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return -1;
    }
    if (!ValidFilter(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

// Like GetMessageW without waiting: FALSE when nothing is available. PM_REMOVE takes
// the message out of the queue (for WM_QUIT: clears the quit flag).
extern "C" BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                    UINT wRemoveMsg) {
    if (lpMsg == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    if (!ValidFilter(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, false) ? TRUE
                                                                                                      : FALSE;
}

// Keyboard input does not exist in this layer, so no message is ever translated.
extern "C" BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (lpMsg == nullptr) SetLastError(ERROR_NOACCESS);
    return FALSE;
}

// Calls the window's procedure with the message and returns its result. A WM_TIMER
// whose lParam is the timer's TIMERPROC calls that procedure instead. Thread messages
// (hwnd NULL) are not dispatched. 0 with ERROR_INVALID_WINDOW_HANDLE for no window and
// ERROR_WINDOW_OF_OTHER_THREAD for another thread's window.
extern "C" LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    if (lpMsg == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return 0;
    }
    State& state = GetState();
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::shared_ptr<Window> window;
    TIMERPROC timerProc = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
            auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
            if (IsTimerProcLocked(*queue, lpMsg->hwnd, lpMsg->wParam, proc)) timerProc = proc;
        }
        if (timerProc == nullptr) {
            if (lpMsg->hwnd == nullptr) return 0;
            window = FindLocked(lpMsg->hwnd);
            if (!window) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            if (window->queue != queue) {
                SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
                return 0;
            }
        }
    }
    if (timerProc != nullptr) {
        timerProc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, TickCount());
        return 0;
    }
    return CallProc(window, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// Sets the thread's quit flag: the innermost GetMessageW loop running on this thread
// returns 0 once no posted message is waiting.
extern "C" void WINAPI PostQuitMessage(int nExitCode) {
    State& state = GetState();
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(state.mutex);
    queue->quit = true;
    queue->quitCode = nExitCode;
    queue->changedBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

extern "C" LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                          LPARAM lParam) {
    if (lpPrevWndFunc == nullptr) return 0;
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}
