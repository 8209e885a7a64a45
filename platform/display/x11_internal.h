// The X11 display driver's private header: the driver class, its window and tray icon
// records, and the rule of its lock. The driver mirrors the layer's top-level windows as
// real X windows, presents their frames, reports pointer input, finds windows of other
// processes and docks notification-area icons by the freedesktop system-tray protocol.
//
// Threading: one connection. Every Xlib call is made with mu_ held, so the driver's
// tables and the connection are used by one thread at a time. The event thread
// blocks in poll() on the connection and a wake pipe; it reads and handles events
// under mu_ and calls the EventSink after releasing it, so the sink may call back into
// the driver. A call from another thread may read events into Xlib's queue while it
// waits for a reply; such calls end with Settle(), which wakes the event thread when
// events are queued, so nothing waits in the queue unseen.
//
// Layered windows use a 32-bit ARGB visual, so a compositing manager blends them with
// what lies below; without one the server shows the premultiplied colour as is.
//
// One file per topic: x11_event.cpp (the connection and its event thread), x11_window.cpp
// (windows and their properties), x11_present.cpp (frames), x11_pointer.cpp (pointer and
// capture), x11_foreign.cpp (other processes' windows), x11_systray.cpp (the tray).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/driver.h"
#include "display/held_frame.h"
#include "display/x11_factory.h"
#include "display/x11_text.h"

namespace display::x11 {

// X errors are expected (a foreign window vanishes between calls, a grab is refused);
// they are recorded, never fatal. Only used with the driver's mutex held.
extern std::atomic<int> g_lastXError;

int RecordXError(Display*, XErrorEvent* event);

// The size a tray icon asks for, and has until its tray gives it another.
constexpr int kTrayIconSize = 24;

struct NativeWindow {
    WindowId id = 0;
    Window xwin = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    bool topmost = false;
    bool visible = false;
    bool mapped = false;
    // The latest frame, always complete, and the parts of it the window does not show yet.
    HeldFrame frame;
    Damage unsent;
    // Shared-memory image the frames are sent through, sized like the frame.
    XImage* shmImage = nullptr;
    XShmSegmentInfo shmInfo{};
    bool putPending = false;  // an XShmPutImage awaits its completion event
};

struct TrayIcon {
    WindowId owner = 0;
    unsigned iconId = 0;
    Window xwin = 0;
    Visual* visual = nullptr;
    int depth = 0;
    bool argb = false;
    Colormap colormap = 0;
    bool ownColormap = false;  // made for the tray's visual, freed with the icon
    GC gc = nullptr;
    int width = kTrayIconSize;
    int height = kTrayIconSize;
    IconImage icon;
};

// One pending call of the sink, made after the driver's lock is released.
struct SinkCall {
    enum Kind { Pointer, Tray, Close, TrayStarted };
    Kind kind = Pointer;
    WindowId window = 0;
    PointerEvent pointer;
    unsigned iconId = 0;
    unsigned message = 0;
};

class X11Driver final : public Driver {
public:
    X11Driver(Display* dpy) : dpy_(dpy) {}
    ~X11Driver() override;

    bool start();

    const char* name() const override { return "x11"; }
    void setSink(EventSink* sink) override { sink_.store(sink); }

    bool createWindow(WindowId id, const WindowSpec& windowSpec) override;
    void destroyWindow(WindowId id) override;
    void setVisible(WindowId id, bool visible) override;
    void setBounds(WindowId id, int x, int y, int width, int height) override;
    void setTitle(WindowId id, const std::wstring& title) override;
    void raise(WindowId id) override;
    void present(WindowId id, const Pixels& pixels, const Damage* damage) override;

    bool cursorPos(int* x, int* y) override;
    void setCapture(WindowId id) override;
    void screenSize(int* width, int* height) override;
    void workAreaSize(int* width, int* height) override;

    ForeignId findForeignWindow(const std::wstring& className, const std::wstring* title) override;
    bool foreignWindowExists(ForeignId id) override;
    bool showForeignWindow(ForeignId id, bool visible) override;

    int trayIconSize() override;
    bool trayAdd(WindowId owner, unsigned iconId, const IconImage& icon, const std::wstring& tip) override;
    bool trayRemove(WindowId owner, unsigned iconId) override;

private:
    Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }
    void settle();
    void wake();
    void eventLoop();
    void handleEvent(XEvent& event, std::vector<SinkCall>& calls);
    void handlePointer(XEvent& event, std::vector<SinkCall>& calls);
    void keepTopmostAbove(Window restacked);

    NativeWindow* find(WindowId id);
    NativeWindow* findX(Window xwin);
    TrayIcon* findTrayX(Window xwin);
    void setNames(Window xwin, const std::wstring& title);
    void setIcons(Window xwin, const std::vector<IconImage>& icons);
    void pushFrame(NativeWindow& w);
    static void markAllUnsent(NativeWindow& w);
    bool ensureShmImage(NativeWindow& w, bool* fresh);
    void releaseImage(NativeWindow& w);
    void drawTrayIcon(TrayIcon& t);
    void handleTrayManager(XEvent& event, std::vector<SinkCall>& calls);
    void destroyTrayIcon(TrayIcon& t);
    bool hasProperty(Window xwin, Atom property);
    bool readCardinals(Window xwin, Atom property, Atom type, std::vector<long>* values);
    std::string readText(Window xwin, Atom property);
    bool matchesForeign(Window xwin, const std::wstring& className, const std::wstring* title);
    Window clientOf(Window frame);

    Display* dpy_;
    int screen_ = 0;
    Window root_ = 0;
    Visual* argbVisual_ = nullptr;
    Colormap argbColormap_ = 0;
    bool shm_ = false;
    int shmCompletion_ = -1;
    bool windowManager_ = false;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
    bool stopping_ = false;
    std::atomic<EventSink*> sink_{nullptr};
    WindowId captured_ = 0;

    std::mutex mu_;
    std::map<WindowId, NativeWindow> windows_;
    std::map<Window, WindowId> byX_;
    std::map<std::pair<WindowId, unsigned>, TrayIcon> trayIcons_;
};

}  // namespace display::x11
