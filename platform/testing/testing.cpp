// The test seams over the memory display (see win32_testing.h).
#include "testing/win32_testing.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "display/memory_driver.h"
#include "gdi32/dc_internal.h"
#include "user32/user32_internal.h"

namespace win32_testing {
namespace {

// Most seams below call this first and return false, nothing or 0 when it is null, that is, when
// another display is current.
display::MemoryDriver* Memory() { return display::CurrentMemoryDriver(); }

display::WindowId Id(HWND hwnd) { return reinterpret_cast<display::WindowId>(hwnd); }

// Turns MK_* flags into display state bits. For example, MK_LBUTTON | MK_SHIFT gives
// StateLeftButton | StateShift. Flags not listed here, such as the X buttons, are dropped.
unsigned StateFor(WPARAM keys) {
    unsigned state = 0;
    if (keys & MK_LBUTTON) state |= display::StateLeftButton;
    if (keys & MK_RBUTTON) state |= display::StateRightButton;
    if (keys & MK_MBUTTON) state |= display::StateMiddleButton;
    if (keys & MK_SHIFT) state |= display::StateShift;
    if (keys & MK_CONTROL) state |= display::StateControl;
    return state;
}

}  // namespace

bool UsingMemoryDisplay() { return Memory() != nullptr; }

// The display's window state supplies everything except enabled, which comes from IsWindowEnabled.
bool GetWindowInfo(HWND hwnd, WindowInfo* info) {
    if (Memory() == nullptr || info == nullptr) return false;
    auto state = Memory()->window(Id(hwnd));
    if (!state) return false;
    info->visible = state->visible;
    info->topmost = state->windowSpec.topmost;
    info->enabled = IsWindowEnabled(hwnd) != FALSE;
    info->layered = state->windowSpec.layered;
    info->presented = state->presented;
    // The display keeps a position and a size, while RECT holds edges. For example, x=10, y=20,
    // width=100, height=50 gives {10, 20, 110, 70}.
    info->rect = RECT{state->x, state->y, state->x + state->width, state->y + state->height};
    info->owner = reinterpret_cast<HWND>(state->windowSpec.owner);
    info->className = state->windowSpec.className;
    info->title = state->windowSpec.title;
    return true;
}

bool GetLastFrame(HWND hwnd, Frame* frame) {
    if (Memory() == nullptr || frame == nullptr) return false;
    auto state = Memory()->window(Id(hwnd));
    // A window the display knows but that has never presented a frame also gives false, and *frame
    // is left unchanged.
    if (!state || !state->presented) return false;
    frame->width = state->frame.width();
    frame->height = state->frame.height();
    frame->pixels = state->frame.pixels();
    return true;
}

bool GetPresentStats(HWND hwnd, PresentStats* stats) {
    if (Memory() == nullptr || stats == nullptr) return false;
    auto state = Memory()->window(Id(hwnd));
    if (!state) return false;
    stats->presents = state->presents;
    stats->pixelsRead = state->frame.pixelsRead();
    return true;
}

// This does not use the memory driver, so it works with any display. Rows are copied one at a time
// because the surface's stride may exceed width * 4 bytes. For example, with width 10 and stride
// 48, each row copies 40 bytes and skips 8.
bool CopyDCPixels(HDC dc, Frame* frame) {
    gdi32::Surface surface;
    if (frame == nullptr || !gdi32::GetDCSurface(dc, &surface)) return false;
    frame->width = surface.width;
    frame->height = surface.height;
    frame->pixels.resize(static_cast<size_t>(surface.width) * surface.height);
    const auto* base = reinterpret_cast<const unsigned char*>(surface.pixels);
    for (int y = 0; y < surface.height; ++y) {
        std::memcpy(&frame->pixels[static_cast<size_t>(y) * surface.width], base + static_cast<size_t>(y) * surface.stride,
                    static_cast<size_t>(surface.width) * 4);
    }
    return true;
}

bool SaveLastFrameAsPng(HWND hwnd, const std::string& path) {
    Frame frame;
    if (!GetLastFrame(hwnd, &frame)) return false;
    // Cairo's ARGB32 format is premultiplied 32-bit pixels, the same layout as Frame, so rows are
    // copied as they are. The copy uses cairo's own stride for each row.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height);
    // On failure cairo still returns a surface object, in an error state, so it must be destroyed
    // here too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    // Flush before writing to the data pointer directly, and mark_dirty afterwards, so cairo knows
    // its pixels were changed from outside.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < frame.height; ++y) {
        std::memcpy(data + static_cast<size_t>(y) * stride, &frame.pixels[static_cast<size_t>(y) * frame.width],
                    static_cast<size_t>(frame.width) * 4);
    }
    cairo_surface_mark_dirty(surface);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::vector<HWND> VisibleWindowsTopFirst() {
    std::vector<HWND> windows;
    if (Memory() == nullptr) return windows;
    // Casting each display id back to an HWND inverts Id(), which is the same cast the layer uses
    // in the other direction.
    for (display::WindowId id : Memory()->visibleWindowsTopFirst()) windows.push_back(reinterpret_cast<HWND>(id));
    return windows;
}

std::vector<TrayIcon> ListTrayIcons() {
    std::vector<TrayIcon> icons;
    if (Memory() == nullptr) return icons;
    for (const auto& icon : Memory()->trayIcons()) {
        icons.push_back(TrayIcon{reinterpret_cast<HWND>(icon.owner), icon.iconId, icon.tip, icon.icon.width,
                                 icon.icon.height});
    }
    return icons;
}

void SetTrayAvailable(bool available) {
    if (Memory() != nullptr) Memory()->setTrayAvailable(available);
}

void SetTrayIconSize(int size) {
    if (Memory() != nullptr) Memory()->setTrayIconSize(size);
}

bool ClickTrayIcon(HWND owner, UINT id, UINT mouseMessage) {
    // The && short-circuits, so no event is injected when the memory display is not current.
    return Memory() != nullptr && Memory()->injectTrayEvent(Id(owner), id, mouseMessage);
}

bool InjectPointer(Pointer kind, int screenX, int screenY, WPARAM keys) {
    if (Memory() == nullptr) return false;
    display::PointerEvent event;
    // This cast only works if display::PointerKind has its enumerators in the same order as
    // Pointer.
    event.kind = static_cast<display::PointerKind>(kind);
    event.screenX = screenX;
    event.screenY = screenY;
    event.state = StateFor(keys);
    return Memory()->injectPointer(event);
}

bool RequestClose(HWND hwnd) { return Memory() != nullptr && Memory()->injectCloseRequest(Id(hwnd)); }

bool MessageFilterAllows(HWND hwnd, UINT message) {
    // The user32 state mutex is held for FindLocked and for reading the window's list. No display
    // is involved, and an unknown window gives false.
    std::lock_guard<std::mutex> lock(user32::GetState().mutex);
    auto window = user32::FindLocked(hwnd);
    if (!window) return false;
    const std::vector<UINT>& allowed = window->messagesAllowedFromLower;
    return std::find(allowed.begin(), allowed.end(), message) != allowed.end();
}

HWND DisplayCaptureWindow() {
    if (Memory() == nullptr) return nullptr;
    return reinterpret_cast<HWND>(Memory()->captureWindow());
}

void SetScreenSize(int width, int height) {
    if (Memory() != nullptr) Memory()->setScreenSize(width, height);
}

void SetCursorPos(int x, int y) {
    if (Memory() != nullptr) Memory()->setCursorPos(x, y);
}

uint64_t AddForeignWindow(const std::wstring& className, const std::wstring& title, bool visible) {
    // Without the memory display nothing is added and 0 is returned.
    return Memory() != nullptr ? Memory()->addForeignWindow(className, title, visible) : 0;
}

void RemoveForeignWindow(uint64_t id) {
    if (Memory() != nullptr) Memory()->removeForeignWindow(id);
}

// *visible is written only when true is returned.
bool ForeignWindowVisible(uint64_t id, bool* visible) {
    if (Memory() == nullptr) return false;
    auto window = Memory()->foreignWindow(id);
    if (!window) return false;
    *visible = window->visible;
    return true;
}

}  // namespace win32_testing
