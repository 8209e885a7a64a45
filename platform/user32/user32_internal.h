// Internal state of user32: windows, classes, per-thread message queues and timers.
//
// One process-wide mutex (State::mutex) guards all of it. Each thread's queue has its
// own condition variable on that mutex; a thread waits only on its own queue's
// variable, and whoever changes a queue notifies it. Window procedures, timer
// procedures and display-driver calls are always made with the mutex released.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/driver.h"

namespace user32 {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

struct WindowClass {
    ATOM atom = 0;
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    std::shared_ptr<ThreadQueue> queue;  // the owning thread's queue
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND owner = nullptr;
    HINSTANCE instance = nullptr;
    RECT rect{};  // screen coordinates; the client area is the whole window (no frame)
    std::wstring title;
    LONG_PTR userData = 0;
    bool visible = false;
    bool destroying = false;
    bool alive = true;
    // The update region's bounding rectangle in client coordinates; empty when valid (paint.cpp).
    RECT update{};
    // Messages let in from processes of lower integrity (ChangeWindowMessageFilterEx).
    std::vector<UINT> messagesAllowedFromLower;
    // The last UpdateLayeredWindow source: a later one from the same bitmap, area and blend
    // may hand the display only the bitmap's damage since then.
    struct LayeredSource {
        HGDIOBJ bitmap = nullptr;
        uint64_t damageSerial = 0;
        int x = 0, y = 0, width = 0, height = 0;
        DWORD blend = 0;
    } layeredSource;
};

// A message sent with SendMessageW (or one of the layer's own cross-thread requests),
// waiting in the receiver's queue until its thread serves it.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool wantsReply = true;  // false for notifications: the sender does not wait
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    Clock::time_point due;
};

// A queued message. Pointer input keeps the window that was under the pointer: its target
// (the capture, else that window), its client coordinates and whether it is delivered at
// all (not to a disabled window) are decided when it is retrieved, as on Windows.
struct QueuedMessage {
    MSG msg;
    bool input = false;
    HWND under = nullptr;
};

struct ThreadQueue {
    DWORD threadId = 0;
    bool alive = true;
    std::condition_variable wake;
    std::deque<QueuedMessage> posted;  // posted messages and input, in arrival order
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    // QS_* bits of what arrived since the thread last looked at its queue (GetMessageW,
    // PeekMessageW): what wakes MsgWaitForMultipleObjects.
    DWORD changedBits = 0;
    UINT_PTR nextThreadTimerId = 0x7FF0;
};

struct State {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevel;  // creation order
    std::map<std::wstring, std::shared_ptr<WindowClass>> classes;  // key: upper-cased name
    ATOM nextAtom = 0xC000;
    uintptr_t nextHandle = 0x10000;
    HWND capture = nullptr;
    HWND foreground = nullptr;
    std::map<display::ForeignId, HWND> foreignHandles;
    std::map<HWND, display::ForeignId> foreignIds;
    POINT lastCursor{};
};

State& GetState();

// The calling thread's queue, created on first use; its windows end with the thread.
std::shared_ptr<ThreadQueue> CurrentQueue();

// The display driver, with user32's event sink attached.
display::Driver& Display();

// Under the lock: the live window for a handle, or nullptr.
std::shared_ptr<Window> FindLocked(HWND hwnd);
// Under the lock: the foreign window behind a handle, or 0.
display::ForeignId ForeignLocked(HWND hwnd);
HWND NewHandleLocked();
// Under the lock: a class by name (case-insensitive) or by atom (MAKEINTATOM).
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name);

// Upper-cases a class name for case-insensitive lookup.
std::wstring ClassKey(const std::wstring& name);

// Calls a window procedure (no lock held).
LRESULT CallProc(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam);

// The QS_* bit a queued message counts under (QS_MOUSEMOVE, QS_MOUSEBUTTON, QS_POSTMESSAGE).
DWORD StatusBitsOf(UINT message);

// Queues a posted message; false when the queue's thread has ended. Under the lock.
bool PostLocked(ThreadQueue& queue, const MSG& msg);
// Queues pointer input (see QueuedMessage); false when the queue's thread has ended.
bool PostInputLocked(ThreadQueue& queue, const QueuedMessage& input);

// The one send routine: same thread calls the procedure, another thread's window gets
// the message queued and (when wantsReply) the caller waits, serving sends to itself.
LRESULT SendCore(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool wantsReply);

// Removes everything of a destroyed window from its queue (posted messages, timers,
// pending sends, which then return 0). Under the lock.
void ForgetWindowLocked(ThreadQueue& queue, HWND hwnd);

// Timers: the first due timer matching the filter becomes a WM_TIMER message.
bool TakeTimerLocked(ThreadQueue& queue, HWND filter, UINT min, UINT max, bool remove, MSG* msg);
Clock::time_point NextTimerDueLocked(const ThreadQueue& queue);
// True when (hwnd, id) has a timer with this procedure (DispatchMessageW checks lParam).
bool IsTimerProcLocked(const ThreadQueue& queue, HWND hwnd, UINT_PTR id, TIMERPROC proc);

// The update region (paint.cpp). Under the lock: adds a rectangle (NULL: the whole client
// area) and wakes the window's thread; makes the WM_PAINT a retrieval with this filter
// finds, if any (the message stays until the window validates).
void InvalidateLocked(Window& window, const RECT* rect);
bool TakePaintLocked(const ThreadQueue& queue, HWND filter, UINT min, UINT max, MSG* msg);

// Runs a layer-internal request on the window's own thread (see message.cpp).
LRESULT HandleInternal(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam);

// Internal message numbers, outside the 16-bit range programs use.
constexpr UINT kInternalShow = 0x10000001;
constexpr UINT kInternalMove = 0x10000002;

// Window operations shared by several API functions (window.cpp, input.cpp).
BOOL ShowOnOwnThread(const std::shared_ptr<Window>& window, int command);
BOOL MoveOnOwnThread(const std::shared_ptr<Window>& window, int x, int y, int width, int height);
void ReleaseCaptureOf(HWND hwnd);

DWORD TickCount();

// The event sink that turns display reports into queued input (input.cpp).
display::EventSink& InputSink();

}  // namespace user32
