// Windows: creation and destruction, show, move, enable, foreground, parent/owner,
// rectangles and window data.
//
// Only top-level windows exist here (popups and overlapped windows, optionally owned);
// the display mirrors each one. A window belongs to the thread that created it and its
// procedure runs only there; calls from other threads that must run the procedure are
// sent to that thread. Enable state, foreground, owner and rectangles are plain state
// that any thread may read or change.
#include <windows.h>

#include "user32/icon_internal.h"
#include "user32/user32_internal.h"

namespace user32 {
namespace {

constexpr DWORD kErrorTlwWithChild = 1406;  // ERROR_TLW_WITH_WSCHILD

display::WindowId Id(HWND hwnd) { return reinterpret_cast<display::WindowId>(hwnd); }

std::vector<display::IconImage> ClassIcons(HICON icon) {
    if (icon != nullptr) {
        if (const std::vector<display::IconImage>* images = win32::IconImages(icon)) return *images;
    }
    return {};
}

// The end of a window once WM_DESTROY has run (or creation failed): WM_NCDESTROY,
// then the window is gone for every thread and for the display. A window the display
// refused never reached its procedure and gets no message.
void FinishDestroy(const std::shared_ptr<Window>& window, bool createdOnDisplay) {
    if (createdOnDisplay) CallProc(window, WM_NCDESTROY, 0, 0);
    State& state = GetState();
    HWND hwnd = window->handle;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        window->alive = false;
        state.windows.erase(hwnd);
        std::erase(state.topLevel, hwnd);
        if (state.capture == hwnd) state.capture = nullptr;
        if (state.foreground == hwnd) state.foreground = nullptr;
        ForgetWindowLocked(*window->queue, hwnd);
    }
    if (createdOnDisplay) Display().destroyWindow(Id(hwnd));
}

bool IsActivating(int command) {
    return command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_RESTORE || command == SW_SHOWDEFAULT;
}

}  // namespace

BOOL ShowOnOwnThread(const std::shared_ptr<Window>& window, int command) {
    State& state = GetState();
    bool show = command != SW_HIDE;
    bool wasVisible;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        wasVisible = window->visible;
    }
    if (wasVisible != show) {
        CallProc(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (!window->alive) return wasVisible;
            window->visible = show;
            if (show) {
                window->style |= WS_VISIBLE;
                if (!(window->exStyle & WS_EX_LAYERED)) InvalidateLocked(*window, nullptr);
            } else {
                window->style &= ~static_cast<DWORD>(WS_VISIBLE);
                if (state.foreground == window->handle) state.foreground = nullptr;
            }
        }
        Display().setVisible(Id(window->handle), show);
    }
    if (show && IsActivating(command)) {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.foreground = window->handle;
        }
        Display().raise(Id(window->handle));
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL MoveOnOwnThread(const std::shared_ptr<Window>& window, int x, int y, int width, int height) {
    State& state = GetState();
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    RECT old;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!window->alive) return FALSE;
        old = window->rect;
        window->rect = RECT{x, y, x + width, y + height};
    }
    Display().setBounds(Id(window->handle), x, y, width, height);
    if (old.left != x || old.top != y) CallProc(window, WM_MOVE, 0, MAKELPARAM(x, y));
    if (old.right - old.left != width || old.bottom - old.top != height) {
        CallProc(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    }
    return TRUE;
}

}  // namespace user32

using namespace user32;

// Creates a top-level window on the calling thread. Sends WM_NCCREATE and WM_CREATE
// (lParam: the CREATESTRUCTW), then WM_SIZE and WM_MOVE, and shows the window when
// WS_VISIBLE is given. Child windows (WS_CHILD) are not supported: NULL with
// ERROR_INVALID_PARAMETER (ERROR_TLW_WITH_WSCHILD without a parent, as Windows).
extern "C" HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                                       int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                       HINSTANCE hInstance, LPVOID lpParam) {
    if (dwStyle & WS_CHILD) {
        SetLastError(hWndParent == nullptr ? kErrorTlwWithChild : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (X == CW_USEDEFAULT) X = Y = 0;
    if (nWidth == CW_USEDEFAULT) nWidth = nHeight = 0;
    if (nWidth < 0) nWidth = 0;
    if (nHeight < 0) nHeight = 0;

    State& state = GetState();
    auto window = std::make_shared<Window>();
    display::WindowSpec windowSpec;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        auto cls = FindClassLocked(lpClassName);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (hWndParent != nullptr) {
            auto parent = FindLocked(hWndParent);
            if (!parent) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            window->owner = parent->handle;
        }
        window->handle = NewHandleLocked();
        window->cls = cls;
        window->queue = CurrentQueue();
        window->proc = cls->proc;
        window->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);
        window->exStyle = dwExStyle;
        window->instance = hInstance;
        window->rect = RECT{X, Y, X + nWidth, Y + nHeight};
        window->title = lpWindowName != nullptr ? lpWindowName : L"";
        state.windows[window->handle] = window;
        state.topLevel.push_back(window->handle);

        windowSpec.className = cls->name;
        windowSpec.title = window->title;
        windowSpec.x = X;
        windowSpec.y = Y;
        windowSpec.width = nWidth;
        windowSpec.height = nHeight;
        windowSpec.layered = (dwExStyle & WS_EX_LAYERED) != 0;
        windowSpec.topmost = (dwExStyle & WS_EX_TOPMOST) != 0;
        windowSpec.owner = Id(window->owner);
        windowSpec.icons = ClassIcons(cls->icon);
    }
    HWND hwnd = window->handle;
    if (!Display().createWindow(Id(hwnd), windowSpec)) {
        FinishDestroy(window, false);
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }

    CREATESTRUCTW cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.cy = nHeight;
    cs.cx = nWidth;
    cs.y = Y;
    cs.x = X;
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    if (!CallProc(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        FinishDestroy(window, true);
        return nullptr;
    }
    if (CallProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    CallProc(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(nWidth, nHeight));
    CallProc(window, WM_MOVE, 0, MAKELPARAM(X, Y));
    if (dwStyle & WS_VISIBLE) ShowOnOwnThread(window, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Destroys a window of the calling thread: takes it off the display, destroys the windows
// it owns on this thread, then sends WM_DESTROY and WM_NCDESTROY. Owned windows of other threads lose their owner.
// ERROR_ACCESS_DENIED for another thread's window.
extern "C" BOOL WINAPI DestroyWindow(HWND hWnd) {
    State& state = GetState();
    std::shared_ptr<Window> window;
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (window->queue != CurrentQueue()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroying) return TRUE;
        window->destroying = true;
        for (const auto& [h, other] : state.windows) {
            if (other->owner != hWnd) continue;
            if (other->queue == window->queue) {
                owned.push_back(h);
            } else {
                other->owner = nullptr;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        window->visible = false;
        window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    // Off the display before WM_DESTROY, not only hidden: a window being destroyed is
    // never shown again, and its procedure may wait there for long (the program waits in
    // WM_DESTROY for its work to end). Meanwhile nothing may find it on the display and
    // show it again, frozen.
    Display().destroyWindow(Id(hWnd));
    for (HWND h : owned) DestroyWindow(h);
    ReleaseCaptureOf(hWnd);
    CallProc(window, WM_DESTROY, 0, 0);
    FinishDestroy(window, true);
    return TRUE;
}

// True for a live window of this process or a window of another process found
// through FindWindowW that still exists.
extern "C" BOOL WINAPI IsWindow(HWND hWnd) {
    display::ForeignId foreign;
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        if (FindLocked(hWnd)) return TRUE;
        foreign = ForeignLocked(hWnd);
    }
    return foreign != 0 && Display().foreignWindowExists(foreign) ? TRUE : FALSE;
}

// The owner of a WS_POPUP window (Windows returns the owner for owned popups), NULL
// for other top-level windows.
extern "C" HWND WINAPI GetParent(HWND hWnd) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!(window->style & WS_POPUP)) return nullptr;
    return window->owner;
}

// Works from any thread. Returns nonzero when the window was disabled before. A window
// being disabled loses the mouse capture. When the state changes, WM_ENABLE is sent: on
// another thread's window the caller waits until that thread has run it, as on Windows.
extern "C" BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    State& state = GetState();
    bool wasDisabled;
    bool hadCapture = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        auto window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (bEnable) {
            window->style &= ~static_cast<DWORD>(WS_DISABLED);
        } else {
            window->style |= WS_DISABLED;
            hadCapture = state.capture == hWnd;
        }
    }
    if (hadCapture) ReleaseCaptureOf(hWnd);
    if (wasDisabled == (bEnable != FALSE)) SendCore(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0, true);
    return wasDisabled ? TRUE : FALSE;
}

extern "C" BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return (window->style & WS_DISABLED) ? FALSE : TRUE;
}

extern "C" BOOL WINAPI IsWindowVisible(HWND hWnd) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    return window && window->visible ? TRUE : FALSE;
}

// Brings a window of this process to the top of the display; works from any thread.
extern "C" BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        auto window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        GetState().foreground = hWnd;
    }
    Display().raise(Id(hWnd));
    return TRUE;
}

extern "C" HWND WINAPI GetForegroundWindow(void) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    return GetState().foreground;
}

// Returns nonzero when the window was visible before. Supported commands: SW_HIDE,
// SW_SHOWNORMAL, SW_SHOWNOACTIVATE, SW_SHOW, SW_SHOWNA, SW_RESTORE, SW_SHOWDEFAULT;
// minimising and maximising are not (FALSE, ERROR_INVALID_PARAMETER). Another
// thread's window is shown by its own thread (the call waits for it); a window of
// another process (from FindWindowW) is shown through the display.
extern "C" BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    switch (nCmdShow) {
        case SW_HIDE:
        case SW_SHOWNORMAL:
        case SW_SHOWNOACTIVATE:
        case SW_SHOW:
        case SW_SHOWNA:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    std::shared_ptr<Window> window;
    display::ForeignId foreign = 0;
    bool ownThread = false;
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        window = FindLocked(hWnd);
        if (window) {
            ownThread = window->queue == CurrentQueue();
        } else {
            foreign = ForeignLocked(hWnd);
        }
    }
    if (window) {
        if (ownThread) return ShowOnOwnThread(window, nCmdShow);
        return static_cast<BOOL>(SendCore(hWnd, kInternalShow, static_cast<WPARAM>(nCmdShow), 0, true));
    }
    if (foreign != 0 && Display().showForeignWindow(foreign, nCmdShow != SW_HIDE)) return FALSE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

// Sends WM_PAINT when a visible window of this thread has a non-empty update region
// (paint.cpp); the region stays until the procedure validates it.
extern "C" BOOL WINAPI UpdateWindow(HWND hWnd) {
    std::shared_ptr<Window> window;
    bool paint = false;
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        paint = window->visible && window->queue == CurrentQueue() && window->update.right > window->update.left &&
                window->update.bottom > window->update.top;
    }
    if (paint) CallProc(window, WM_PAINT, 0, 0);
    return TRUE;
}

// Moves and sizes a window (screen coordinates). WM_MOVE and WM_SIZE follow when the
// position or the size changed. Another thread's window is moved by its own thread.
extern "C" BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    std::shared_ptr<Window> window;
    bool ownThread;
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        ownThread = window->queue == CurrentQueue();
    }
    if (ownThread) return MoveOnOwnThread(window, X, Y, nWidth, nHeight);
    RECT target{X, Y, X + (nWidth < 0 ? 0 : nWidth), Y + (nHeight < 0 ? 0 : nHeight)};
    return static_cast<BOOL>(SendCore(hWnd, kInternalMove, 0, reinterpret_cast<LPARAM>(&target), true));
}

extern "C" BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (lpRect == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *lpRect = window->rect;
    return TRUE;
}

// The windows have no frame: the client area is the whole window.
extern "C" BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (lpRect == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *lpRect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    return TRUE;
}

extern "C" BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window || lpPoint == nullptr) {
        SetLastError(window ? ERROR_NOACCESS : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    lpPoint->x += window->rect.left;
    lpPoint->y += window->rect.top;
    return TRUE;
}

extern "C" BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window || lpPoint == nullptr) {
        SetLastError(window ? ERROR_NOACCESS : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    lpPoint->x -= window->rect.left;
    lpPoint->y -= window->rect.top;
    return TRUE;
}

extern "C" DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpdwProcessId != nullptr) *lpdwProcessId = GetCurrentProcessId();
    return window->queue->threadId;
}

// Supported indexes: GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA, GWLP_WNDPROC,
// GWLP_HINSTANCE, GWLP_ID; others fail with ERROR_INVALID_INDEX.
extern "C" LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (nIndex) {
        case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
        case GWLP_USERDATA: return window->userData;
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
        case GWLP_ID: return 0;
        default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

// Only GWLP_USERDATA and GWLP_WNDPROC can be changed; returns the previous value.
extern "C" LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous;
    switch (nIndex) {
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = dwNewLong;
            break;
        case GWLP_WNDPROC:
            if (dwNewLong == 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            previous = reinterpret_cast<LONG_PTR>(window->proc);
            window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
            break;
        default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return previous;
}
