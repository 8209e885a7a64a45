// The update region: InvalidateRect, ValidateRect, GetUpdateRect, and the WM_PAINT that
// GetMessageW and PeekMessageW make from it.
//
// As on Windows, WM_PAINT is never queued: a retrieval makes one for a visible window of
// the thread whose update region is not empty, after sent and posted messages and
// WM_QUIT, ahead of every timer, and makes it again on every retrieval until the window
// validates (ValidateRect, or DefWindowProcW's handling of WM_PAINT). A window procedure
// that answers WM_PAINT without validating therefore starves the thread's timers.
// Showing a plain window invalidates it whole; showing a layered one does not (what it
// shows comes from UpdateLayeredWindow), but InvalidateRect does, on either.
//
// The region is kept as its bounding rectangle in client coordinates: validating a part
// empties it only when that part covers it.
#include <windows.h>

#include <algorithm>

#include "user32/user32_internal.h"

namespace user32 {
namespace {

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT ClientOf(const Window& window) {
    return RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
}

RECT Clip(const RECT& r, const RECT& bounds) {
    return RECT{std::max(r.left, bounds.left), std::max(r.top, bounds.top), std::min(r.right, bounds.right),
                std::min(r.bottom, bounds.bottom)};
}

// The live window behind a handle, or nullptr with the error set. Under the lock.
std::shared_ptr<Window> FindWindowLocked(HWND hwnd) {
    std::shared_ptr<Window> window = FindLocked(hwnd);
    if (!window) {
        SetLastError(ForeignLocked(hwnd) != 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window;
}

}  // namespace

void InvalidateLocked(Window& window, const RECT* rect) {
    const RECT client = ClientOf(window);
    const RECT added = rect != nullptr ? Clip(*rect, client) : client;
    if (Empty(added)) return;
    RECT& update = window.update;
    update = Empty(update) ? added
                           : RECT{std::min(update.left, added.left), std::min(update.top, added.top),
                                  std::max(update.right, added.right), std::max(update.bottom, added.bottom)};
    window.queue->changedBits |= QS_PAINT;
    window.queue->wake.notify_all();
}

bool TakePaintLocked(const ThreadQueue& queue, HWND filter, UINT min, UINT max, MSG* msg) {
    if (!(min == 0 && max == 0) && (WM_PAINT < min || WM_PAINT > max)) return false;
    const State& state = GetState();
    // Oldest window first, so that one window that never validates cannot hide the
    // others' paints from a filtered retrieval.
    for (HWND hwnd : state.topLevel) {
        if (filter != nullptr && filter != hwnd) continue;
        std::shared_ptr<Window> window = FindLocked(hwnd);
        if (!window || window->queue.get() != &queue || !window->visible || Empty(window->update)) continue;
        *msg = MSG{hwnd, WM_PAINT, 0, 0, TickCount(), state.lastCursor};
        return true;
    }
    return false;
}

}  // namespace user32

using namespace user32;

// Adds the rectangle (client coordinates; NULL: the whole client area) to the window's
// update region. The erase flag is accepted and has no effect: the layer's windows have
// no background to erase. FALSE with ERROR_INVALID_WINDOW_HANDLE for no window; a NULL
// window (every window on Windows) is not supported: the same error.
extern "C" BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    std::shared_ptr<Window> window = FindWindowLocked(hWnd);
    if (!window) return FALSE;
    InvalidateLocked(*window, lpRect);
    return TRUE;
}

// Takes the rectangle (NULL: all of it) out of the window's update region.
extern "C" BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    std::shared_ptr<Window> window = FindWindowLocked(hWnd);
    if (!window) return FALSE;
    RECT& update = window->update;
    if (lpRect == nullptr || (lpRect->left <= update.left && lpRect->top <= update.top &&
                              lpRect->right >= update.right && lpRect->bottom >= update.bottom)) {
        update = RECT{};
    }
    return TRUE;
}

// TRUE when the update region is not empty; lpRect (may be NULL) receives its bounding
// rectangle, or an empty one. FALSE with ERROR_INVALID_WINDOW_HANDLE for no window.
extern "C" BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    std::shared_ptr<Window> window = FindWindowLocked(hWnd);
    if (!window) return FALSE;
    const bool pending = !Empty(window->update);
    if (lpRect != nullptr) *lpRect = pending ? window->update : RECT{};
    return pending ? TRUE : FALSE;
}
