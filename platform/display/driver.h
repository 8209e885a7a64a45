// The narrow interface between user32/shell32 and a display.
//
// Two drivers implement it: the X11 driver (real windows on an X server) and the
// memory driver (no display at all; windows, visibility and presented frames are
// kept in memory for tests). One driver is chosen at start-up: X11 whenever a
// display can be opened, else memory (see display::Current()).
//
// user32 owns all window semantics (threads, queues, capture, enable state,
// message order). A driver only mirrors top-level windows on its display and
// reports raw input through the EventSink. Nothing above this header includes
// X11, Cairo or Pango headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace display {

// Identifies a window of this process on the display; 0 is "none". Chosen by user32
// (it is the HWND value) so events can be routed without a lookup table in the driver.
using WindowId = uint64_t;

// A window of another process found on the display; 0 is "none".
using ForeignId = uint64_t;

// 32-bit premultiplied ARGB pixels, native endian (the layout of a Windows 32-bit
// top-down DIB section and of CAIRO_FORMAT_ARGB32). stride is in bytes.
struct Pixels {
    const uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A rectangle of a frame, in frame pixels.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The parts of a presented frame that may differ from the frame presented before it.
// Presenting with no damage list (nullptr) means that anything may have changed.
using Damage = std::vector<Rect>;

// One decoded icon image: straight (not premultiplied) ARGB, row-major, top row first.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

struct WindowSpec {
    std::wstring className;
    std::wstring title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool layered = false;  // per-pixel alpha; shows nothing until the first Present
    bool topmost = false;
    WindowId owner = 0;    // owner window of this process, if any
    std::vector<IconImage> icons;  // class icon images (any sizes), may be empty
};

enum class PointerKind { Move, LeftDown, LeftUp, RightDown, RightUp, MiddleDown, MiddleUp };

// Modifier and button state at the time of the event, as X11 and Windows both report it.
enum PointerState : unsigned {
    StateLeftButton = 1u << 0,
    StateRightButton = 1u << 1,
    StateMiddleButton = 1u << 2,
    StateShift = 1u << 3,
    StateControl = 1u << 4,
};

struct PointerEvent {
    PointerKind kind = PointerKind::Move;
    int screenX = 0;
    int screenY = 0;
    unsigned state = 0;  // PointerState bits held *after* this event
};

// Implemented by user32. Drivers may call it from any thread (the X11 driver calls it
// from its event thread); user32 routes each report to the owning thread's queue.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Pointer input delivered to a window (the capture window while a grab is active).
    virtual void onPointer(WindowId window, const PointerEvent& event) = 0;
    // A mouse event on a notification-area icon; mouseMessage is WM_LBUTTONDOWN etc.
    virtual void onTrayEvent(WindowId owner, unsigned iconId, unsigned mouseMessage) = 0;
    // The window manager asked the window to close.
    virtual void onCloseRequest(WindowId window) = 0;
    // A notification area started (or restarted): the icons the driver showed are gone,
    // and the driver has forgotten them; they must be added again.
    virtual void onTrayStarted() = 0;
};

class Driver {
public:
    virtual ~Driver() = default;

    virtual const char* name() const = 0;
    virtual void setSink(EventSink* sink) = 0;

    // Window mirror. Calls for one window come from its owning thread, but different
    // windows may be driven from different threads at once: drivers are thread-safe.
    virtual bool createWindow(WindowId id, const WindowSpec& windowSpec) = 0;
    virtual void destroyWindow(WindowId id) = 0;
    virtual void setVisible(WindowId id, bool visible) = 0;
    virtual void setBounds(WindowId id, int x, int y, int width, int height) = 0;
    virtual void setTitle(WindowId id, const std::wstring& title) = 0;
    virtual void raise(WindowId id) = 0;
    // Copies the pixels; the caller may reuse its buffer at once. With a damage list only
    // those rectangles are read (the first frame and a change of size are read whole);
    // what the window holds is always the complete latest frame. A hidden window keeps
    // that frame and sends no pixels to the display.
    virtual void present(WindowId id, const Pixels& pixels, const Damage* damage) = 0;

    // Pointer.
    virtual bool cursorPos(int* x, int* y) = 0;
    virtual void setCapture(WindowId id) = 0;  // 0 releases
    // Size of the screen in pixels (SM_CXSCREEN/SM_CYSCREEN) and of the work area
    // (SM_CXFULLSCREEN/SM_CYFULLSCREEN).
    virtual void screenSize(int* width, int* height) = 0;
    virtual void workAreaSize(int* width, int* height) = 0;

    // Top-level windows of other processes. title == nullptr matches any title.
    virtual ForeignId findForeignWindow(const std::wstring& className, const std::wstring* title) = 0;
    virtual bool foreignWindowExists(ForeignId id) = 0;
    virtual bool showForeignWindow(ForeignId id, bool visible) = 0;

    // Size in pixels of an icon in the notification area (the size of a docked icon's slot
    // once the area has told it, else the usual 24).
    virtual int trayIconSize() = 0;
    // Notification area. One icon per (owner, iconId); adding it again updates it.
    // Returns false when no notification area is available.
    virtual bool trayAdd(WindowId owner, unsigned iconId, const IconImage& icon, const std::wstring& tip) = 0;
    virtual bool trayRemove(WindowId owner, unsigned iconId) = 0;
};

// The driver chosen for this process (created on first use).
Driver& Current();

// Test seam: replace the driver before any window exists (nullptr restores the default choice).
void SetCurrentForTesting(Driver* driver);

}  // namespace display
