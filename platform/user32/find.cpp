// Window search: FindWindowW and FindWindowExW over top-level windows.
//
// This process's windows (shown or hidden, in creation order) come first; then the
// display is asked for a window of another process. A foreign window gets a handle of
// its own, stable for the process's life, that IsWindow and ShowWindow accept.
// Class names compare case-insensitively, titles exactly; a NULL title matches any.
#include <windows.h>

#include <new>

#include "user32/user32_internal.h"

namespace user32 {
namespace {

HWND ForeignHandleLocked(display::ForeignId id) {
    State& state = GetState();
    auto it = state.foreignHandles.find(id);
    if (it != state.foreignHandles.end()) return it->second;
    HWND hwnd = NewHandleLocked();
    state.foreignHandles[id] = hwnd;
    state.foreignIds[hwnd] = id;
    return hwnd;
}

HWND FindTopLevel(HWND after, LPCWSTR className, LPCWSTR title) {
    State& state = GetState();
    std::wstring wantedClass;
    bool byClass = className != nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (byClass) {
            if (IS_INTRESOURCE(className)) {
                // An atom names a class of this process only.
                std::shared_ptr<WindowClass> cls = FindClassLocked(className);
                if (!cls) return nullptr;
                wantedClass = cls->name;
            } else {
                wantedClass = className;
            }
        }
        std::wstring key = ClassKey(wantedClass);
        bool passed = after == nullptr;
        if (after != nullptr && ForeignLocked(after) != 0) return nullptr;
        for (HWND hwnd : state.topLevel) {
            if (!passed) {
                passed = hwnd == after;
                continue;
            }
            std::shared_ptr<Window> window = FindLocked(hwnd);
            if (!window || window->destroying) continue;
            if (byClass && ClassKey(window->cls->name) != key) continue;
            if (title != nullptr && window->title != title) continue;
            return hwnd;
        }
        if (!passed) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    if (!byClass) return nullptr;
    std::wstring wantedTitle = title != nullptr ? title : L"";
    display::ForeignId id = Display().findForeignWindow(wantedClass, title != nullptr ? &wantedTitle : nullptr);
    if (id == 0) return nullptr;
    std::lock_guard<std::mutex> lock(state.mutex);
    return ForeignHandleLocked(id);
}

}  // namespace
}  // namespace user32

using namespace user32;

// NULL with ERROR_NOT_ENOUGH_MEMORY when memory runs out.
extern "C" HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    try {
        return FindTopLevel(nullptr, lpClassName, lpWindowName);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Only the desktop's children (hWndParent NULL) can be searched: windows here have no
// child windows, so a search under a window of this process finds nothing.
extern "C" HWND WINAPI FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
    if (hWndParent != nullptr) {
        if (!IsWindow(hWndParent)) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    try {
        return FindTopLevel(hWndChildAfter, lpszClass, lpszWindow);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
