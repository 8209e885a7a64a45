// Shell_NotifyIconW: the notification-area icons of this process.
//
// One icon per (window, id). The display shows it; a mouse event on it posts the
// icon's callback message to its window with wParam = id and lParam = the mouse
// message (WM_LBUTTONDOWN, ...). cbSize is not checked: programs pass the sizes of
// the various Windows versions of the record, and only the fields every version has
// (hWnd, uID, uFlags, uCallbackMessage, hIcon, szTip) are read.
#include <windows.h>
#include <shellapi.h>

#include <map>
#include <mutex>
#include <string>

#include "display/driver.h"
#include "display/icon_choice.h"
#include "shell32/notify_icon_internal.h"
#include "user32/icon_internal.h"

namespace shell32 {
namespace {

struct Icon {
    UINT callback = 0;
    bool hasCallback = false;
    display::IconImage image;
    std::wstring tip;
};

struct Tray {
    std::mutex mutex;
    std::map<std::pair<HWND, UINT>, Icon> icons;
};

Tray& GetTray() {
    static Tray* tray = new Tray();
    return *tray;
}

// The icon's image nearest to the size (in pixels) the notification area shows.
display::IconImage ImageOf(HICON icon, int size) {
    if (icon != nullptr) {
        if (const std::vector<display::IconImage>* images = win32::IconImages(icon)) {
            if (const display::IconImage* best = display::NearestIconImage(*images, size))
                return *best;
        }
    }
    return {};
}

std::wstring TipOf(const NOTIFYICONDATAW& data) {
    size_t length = 0;
    while (length < 128 && data.szTip[length] != 0) ++length;
    return std::wstring(data.szTip, length);
}

void Apply(Icon& icon, const NOTIFYICONDATAW& data, int iconSize) {
    if (data.uFlags & NIF_MESSAGE) {
        icon.callback = data.uCallbackMessage;
        icon.hasCallback = true;
    }
    if (data.uFlags & NIF_ICON) icon.image = ImageOf(data.hIcon, iconSize);
    if (data.uFlags & NIF_TIP) icon.tip = TipOf(data);
}

display::WindowId Id(HWND hwnd) { return reinterpret_cast<display::WindowId>(hwnd); }

}  // namespace

bool TrayCallbackMessage(HWND hwnd, UINT id, UINT* message) {
    Tray& tray = GetTray();
    std::lock_guard<std::mutex> lock(tray.mutex);
    auto it = tray.icons.find({hwnd, id});
    if (it == tray.icons.end() || !it->second.hasCallback) return false;
    *message = it->second.callback;
    return true;
}

void ForgetTrayIcons() {
    Tray& tray = GetTray();
    std::lock_guard<std::mutex> lock(tray.mutex);
    tray.icons.clear();
}

}  // namespace shell32

using namespace shell32;

// NIM_ADD: FALSE when the icon exists already (nothing changes) or when there is no
// notification area. NIM_MODIFY, NIM_DELETE: FALSE when the icon does not exist.
// ERROR_INVALID_PARAMETER for a NULL record or an unknown command,
// ERROR_INVALID_WINDOW_HANDLE when hWnd is not a window.
extern "C" BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
    if (lpData == nullptr || dwMessage > NIM_DELETE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwMessage != NIM_DELETE && !IsWindow(lpData->hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The display is called without the tray's lock: its event thread may be reporting
    // a click on an icon (TrayCallbackMessage) at the same time.
    Tray& tray = GetTray();
    auto key = std::make_pair(lpData->hWnd, lpData->uID);
    display::Driver& driver = display::Current();
    const int iconSize = dwMessage == NIM_DELETE ? 0 : driver.trayIconSize();
    Icon icon;
    {
        std::lock_guard<std::mutex> lock(tray.mutex);
        auto it = tray.icons.find(key);
        bool exists = it != tray.icons.end();
        if (exists == (dwMessage == NIM_ADD)) return FALSE;
        if (dwMessage == NIM_DELETE) {
            tray.icons.erase(it);
        } else {
            if (exists) icon = it->second;
            Apply(icon, *lpData, iconSize);
        }
    }
    if (dwMessage == NIM_DELETE) {
        driver.trayRemove(Id(lpData->hWnd), lpData->uID);
        return TRUE;
    }
    if (!driver.trayAdd(Id(lpData->hWnd), lpData->uID, icon.image, icon.tip)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(tray.mutex);
    tray.icons[key] = icon;
    return TRUE;
}
