// Window classes: RegisterClassExW, RegisterClassW, UnregisterClassW.
//
// Classes are process-wide and looked up by name, case-insensitively, or by atom.
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <new>

#include "user32/user32_internal.h"

namespace user32 {

std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    State& state = GetState();
    if (name == nullptr) return nullptr;
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (const auto& [key, cls] : state.classes) {
            if (cls->atom == atom) return cls;
        }
        return nullptr;
    }
    auto it = state.classes.find(ClassKey(name));
    return it == state.classes.end() ? nullptr : it->second;
}

namespace {

ATOM Register(const WNDCLASSEXW& wc) {
    if (wc.lpszClassName == nullptr || IS_INTRESOURCE(wc.lpszClassName) || wc.lpszClassName[0] == 0 ||
        wc.lpfnWndProc == nullptr || wc.cbClsExtra < 0 || wc.cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::wstring key = ClassKey(wc.lpszClassName);
    if (state.classes.count(key) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->atom = state.nextAtom++;
    cls->name = wc.lpszClassName;
    cls->style = wc.style;
    cls->proc = wc.lpfnWndProc;
    cls->instance = wc.hInstance;
    cls->icon = wc.hIcon;
    cls->cursor = wc.hCursor;
    cls->background = wc.hbrBackground;
    state.classes[key] = cls;
    return cls->atom;
}

}  // namespace
}  // namespace user32

using namespace user32;

namespace {
ATOM RegisterFromEx(const WNDCLASSEXW* lpwcx) {
    if (lpwcx == nullptr || lpwcx->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(*lpwcx);
}
}  // namespace

// Returns the class atom, or 0 (ERROR_CLASS_ALREADY_EXISTS when the name is taken,
// ERROR_INVALID_PARAMETER for a missing name or procedure or a wrong cbSize).
extern "C" ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx) {
    try {
        return RegisterFromEx(lpwcx);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

namespace {
ATOM RegisterFromPlain(const WNDCLASSW* lpWndClass) {
    if (lpWndClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = lpWndClass->style;
    wc.lpfnWndProc = lpWndClass->lpfnWndProc;
    wc.cbClsExtra = lpWndClass->cbClsExtra;
    wc.cbWndExtra = lpWndClass->cbWndExtra;
    wc.hInstance = lpWndClass->hInstance;
    wc.hIcon = lpWndClass->hIcon;
    wc.hCursor = lpWndClass->hCursor;
    wc.hbrBackground = lpWndClass->hbrBackground;
    wc.lpszMenuName = lpWndClass->lpszMenuName;
    wc.lpszClassName = lpWndClass->lpszClassName;
    return Register(wc);
}
}  // namespace

extern "C" ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
    try {
        return RegisterFromPlain(lpWndClass);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

namespace {
BOOL Unregister(LPCWSTR lpClassName, HINSTANCE hInstance) {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto cls = FindClassLocked(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (const auto& [hwnd, window] : state.windows) {
        if (window->cls == cls) {
            SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
            return FALSE;
        }
    }
    state.classes.erase(ClassKey(cls->name));
    return TRUE;
}
}  // namespace

// Fails with ERROR_CLASS_DOES_NOT_EXIST for an unknown class and ERROR_CLASS_HAS_WINDOWS
// while windows of the class exist.
extern "C" BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
    try {
        return Unregister(lpClassName, hInstance);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
