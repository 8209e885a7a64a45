// Test-only seams of the layer (library win32_testing, never linked into the program).
// They work on the memory display, which tests get through QUORVANE_DISPLAY=memory;
// every function returns false (or nothing) when another display is in use.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32_testing {

// True when the memory display is the current display.
bool UsingMemoryDisplay();

struct WindowInfo {
    bool visible = false;
    bool topmost = false;
    bool enabled = false;
    bool layered = false;
    bool presented = false;  // a frame has been presented (layered windows)
    RECT rect{};             // on the display, screen coordinates
    HWND owner = nullptr;
    std::wstring className;
    std::wstring title;
};

// What the display knows of a window of this process; false when it has none.
bool GetWindowInfo(HWND hwnd, WindowInfo* info);

// The last presented frame: premultiplied ARGB (0xAARRGGBB), row-major, top row first.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
bool GetLastFrame(HWND hwnd, Frame* frame);
// How many frames were presented to a window and how many of their pixels the display
// read (damage tracking keeps the second small).
struct PresentStats {
    uint64_t presents = 0;
    uint64_t pixelsRead = 0;
};
bool GetPresentStats(HWND hwnd, PresentStats* stats);
// A full copy of the pixels of the bitmap selected into a memory DC (works with any display).
bool CopyDCPixels(HDC dc, Frame* frame);
// Writes the last presented frame as a PNG file.
bool SaveLastFrameAsPng(HWND hwnd, const std::string& path);

// Visible windows of this process, topmost first.
std::vector<HWND> VisibleWindowsTopFirst();

struct TrayIcon {
    HWND owner = nullptr;
    UINT id = 0;
    std::wstring tip;
    int iconWidth = 0;
    int iconHeight = 0;
};
std::vector<TrayIcon> ListTrayIcons();
// Without a notification area Shell_NotifyIconW(NIM_ADD) fails; switching it off also
// removes the icons shown. Switching it on again is a notification area starting: the
// layer's icons are forgotten and every top-level window is posted "TaskbarCreated".
void SetTrayAvailable(bool available);
// The size of the notification area's icons (24 unless set).
void SetTrayIconSize(int size);
// A mouse event (WM_LBUTTONDOWN, WM_RBUTTONDOWN, ...) on a tray icon; false when the
// icon is not shown.
bool ClickTrayIcon(HWND owner, UINT id, UINT mouseMessage);

// Pointer input as the display reports it, in screen coordinates. `keys` are the
// MK_* flags held after the event. The event goes to the window under the point (or
// the capture window); false when no window takes it.
enum class Pointer { Move, LeftDown, LeftUp, RightDown, RightUp, MiddleDown, MiddleUp };
bool InjectPointer(Pointer kind, int screenX, int screenY, WPARAM keys);

// The window manager's close request (the title-bar close button).
bool RequestClose(HWND hwnd);

// Whether ChangeWindowMessageFilterEx let `message` in to the window from processes of lower
// integrity (works with any display; the layer itself filters nothing).
bool MessageFilterAllows(HWND hwnd, UINT message);

// The window the display routes all pointer input to (the capture grab), or NULL.
HWND DisplayCaptureWindow();

void SetScreenSize(int width, int height);
void SetCursorPos(int x, int y);

// A top-level window of "another process", for FindWindowW; returns its display id.
uint64_t AddForeignWindow(const std::wstring& className, const std::wstring& title, bool visible);
void RemoveForeignWindow(uint64_t id);
// Visibility of such a window; false when it does not exist.
bool ForeignWindowVisible(uint64_t id, bool* visible);

}  // namespace win32_testing
