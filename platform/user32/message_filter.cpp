// ChangeWindowMessageFilterEx: a window's filter for messages from processes of lower
// integrity (User Interface Privilege Isolation).
//
// The layer has no integrity levels: every process of the user runs at the same one, so the
// filter never drops a message. The call is still checked and kept as Windows keeps it, per
// window, so that a program's choice can be seen (win32_testing::MessageFilterAllows).
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <algorithm>
#include <new>

#include "user32/user32_internal.h"

using namespace user32;

namespace {
BOOL ChangeFilter(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT pChangeFilterStruct) {
    if ((action != MSGFLT_RESET && action != MSGFLT_ALLOW && action != MSGFLT_DISALLOW) ||
        (pChangeFilterStruct && pChangeFilterStruct->cbSize != sizeof(CHANGEFILTERSTRUCT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(GetState().mutex);
    auto window = FindLocked(hwnd);
    if (!window) {
        // Another process's window is not this process's to open up.
        SetLastError(ForeignLocked(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::vector<UINT>& allowed = window->messagesAllowedFromLower;
    const bool wasAllowed = std::find(allowed.begin(), allowed.end(), message) != allowed.end();
    DWORD status = MSGFLTINFO_NONE;
    switch (action) {
        case MSGFLT_RESET:
            allowed.clear();
            break;
        case MSGFLT_ALLOW:
            if (wasAllowed) status = MSGFLTINFO_ALREADYALLOWED_FORWND;
            else allowed.push_back(message);
            break;
        case MSGFLT_DISALLOW:
            if (wasAllowed) allowed.erase(std::find(allowed.begin(), allowed.end(), message));
            else status = MSGFLTINFO_ALREADYDISALLOWED_FORWND;
            break;
    }
    if (pChangeFilterStruct) pChangeFilterStruct->ExtStatus = status;
    return TRUE;
}
}  // namespace

extern "C" BOOL WINAPI ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action,
                                                   PCHANGEFILTERSTRUCT pChangeFilterStruct) {
    try {
        return ChangeFilter(hwnd, message, action, pChangeFilterStruct);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
