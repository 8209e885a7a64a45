// Pointer input and capture: the display's reports become queued mouse messages;
// SetCapture, ReleaseCapture, GetCapture, GetCursorPos.
//
// The display reports screen coordinates and the window under the pointer. While a
// window has the capture every pointer report goes to it, wherever the pointer is.
// Client coordinates are packed into lParam as two 16-bit halves (a point left of or
// above the window gives (WORD)(short) of a negative value); wParam carries MK_* as
// held after the event. As on Windows, the target window (the capture, else the window
// under the pointer) is decided when the thread retrieves the input, and a window that is
// disabled by then gets none of it: a release queued before a question disabled its
// owner never reaches the owner. Input waits in the queue of the thread of the window it
// is for, in order with posted messages; successive moves not yet retrieved are merged
// into the latest, as Windows does.
#include <windows.h>

#include "shell32/notify_icon_internal.h"
#include "user32/user32_internal.h"

namespace user32 {
namespace {

UINT MessageFor(display::PointerKind kind) {
    switch (kind) {
        case display::PointerKind::Move: return WM_MOUSEMOVE;
        case display::PointerKind::LeftDown: return WM_LBUTTONDOWN;
        case display::PointerKind::LeftUp: return WM_LBUTTONUP;
        case display::PointerKind::RightDown: return WM_RBUTTONDOWN;
        case display::PointerKind::RightUp: return WM_RBUTTONUP;
        case display::PointerKind::MiddleDown: return WM_MBUTTONDOWN;
        case display::PointerKind::MiddleUp: return WM_MBUTTONUP;
    }
    return WM_MOUSEMOVE;
}

WPARAM KeysFor(unsigned state) {
    WPARAM keys = 0;
    if (state & display::StateLeftButton) keys |= MK_LBUTTON;
    if (state & display::StateRightButton) keys |= MK_RBUTTON;
    if (state & display::StateMiddleButton) keys |= MK_MBUTTON;
    if (state & display::StateShift) keys |= MK_SHIFT;
    if (state & display::StateControl) keys |= MK_CONTROL;
    return keys;
}

class Sink final : public display::EventSink {
public:
    // Queued for the thread of the window the input is for now; where it goes in the end,
    // and whether at all, is decided as it is retrieved (message.cpp).
    void onPointer(display::WindowId id, const display::PointerEvent& event) override {
        State& state = GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.lastCursor = POINT{event.screenX, event.screenY};
        const HWND under = reinterpret_cast<HWND>(id);
        const HWND target = state.capture != nullptr ? state.capture : under;
        std::shared_ptr<Window> window = FindLocked(target);
        if (!window) return;
        QueuedMessage input{MSG{target, MessageFor(event.kind), KeysFor(event.state), 0, TickCount(), state.lastCursor},
                            true, under};
        ThreadQueue& queue = *window->queue;
        if (input.msg.message == WM_MOUSEMOVE && !queue.posted.empty()) {
            QueuedMessage& last = queue.posted.back();
            if (last.input && last.msg.message == WM_MOUSEMOVE && last.under == under) {
                last = input;
                queue.changedBits |= QS_MOUSEMOVE;
                queue.wake.notify_all();
                return;
            }
        }
        PostInputLocked(queue, input);
    }

    void onTrayEvent(display::WindowId owner, unsigned iconId, unsigned mouseMessage) override {
        HWND hwnd = reinterpret_cast<HWND>(owner);
        UINT callback = 0;
        if (!shell32::TrayCallbackMessage(hwnd, iconId, &callback)) return;
        PostMessageW(hwnd, callback, iconId, mouseMessage);
    }

    void onCloseRequest(display::WindowId id) override {
        PostMessageW(reinterpret_cast<HWND>(id), WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    // As the shell does when its notification area starts: every icon is gone, and
    // every top-level window hears "TaskbarCreated" so that it can add its own again.
    void onTrayStarted() override {
        shell32::ForgetTrayIcons();
        const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
        State& state = GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        for (const auto& [hwnd, window] : state.windows) {
            if (window->style & WS_CHILD) continue;
            PostLocked(*window->queue, MSG{hwnd, taskbarCreated, 0, 0, TickCount(), state.lastCursor});
        }
    }
};

}  // namespace

display::EventSink& InputSink() {
    static Sink* sink = new Sink();
    return *sink;
}

void ReleaseCaptureOf(HWND hwnd) {
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        if (GetState().capture != hwnd || hwnd == nullptr) return;
        GetState().capture = nullptr;
    }
    Display().setCapture(0);
    SendCore(hwnd, WM_CAPTURECHANGED, 0, 0, false);
}

}  // namespace user32

using namespace user32;

// Gives the capture to a window of the calling thread and returns the previous capture
// window of this thread (NULL if none). The window losing the capture gets
// WM_CAPTURECHANGED. NULL with ERROR_INVALID_WINDOW_HANDLE for no window and
// ERROR_ACCESS_DENIED for another thread's window.
extern "C" HWND WINAPI SetCapture(HWND hWnd) {
    State& state = GetState();
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    HWND previous;
    bool previousOurs = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        std::shared_ptr<Window> window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (window->queue != queue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        previous = state.capture;
        if (previous != nullptr) {
            std::shared_ptr<Window> old = FindLocked(previous);
            previousOurs = old && old->queue == queue;
        }
        state.capture = hWnd;
    }
    Display().setCapture(reinterpret_cast<display::WindowId>(hWnd));
    if (previous != nullptr && previous != hWnd) {
        SendCore(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd), false);
    }
    return previousOurs ? previous : nullptr;
}

// Releases the capture held by a window of the calling thread; TRUE also when there
// was none.
extern "C" BOOL WINAPI ReleaseCapture(void) {
    HWND capture;
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        capture = GetState().capture;
        std::shared_ptr<Window> window = FindLocked(capture);
        if (!window || window->queue != CurrentQueue()) return TRUE;
    }
    ReleaseCaptureOf(capture);
    return TRUE;
}

// The capture window if it belongs to the calling thread, else NULL.
extern "C" HWND WINAPI GetCapture(void) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    std::shared_ptr<Window> window = FindLocked(GetState().capture);
    return window && window->queue == CurrentQueue() ? window->handle : nullptr;
}

extern "C" BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (lpPoint == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    int x = 0, y = 0;
    if (!Display().cursorPos(&x, &y)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    lpPoint->x = x;
    lpPoint->y = y;
    return TRUE;
}
