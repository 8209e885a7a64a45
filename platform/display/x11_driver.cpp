// The X11 display driver: mirrors the layer's top-level windows as real X windows,
// presents their frames, reports pointer input, finds windows of other processes and
// docks notification-area icons by the freedesktop system-tray protocol.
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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "display/driver.h"
#include "display/held_frame.h"
#include "display/x11_factory.h"
#include "display/x11_text.h"

namespace display {
namespace {

using x11::FromUtf8;
using x11::ToUtf8;

// X errors are expected (a foreign window vanishes between calls, a grab is refused);
// they are recorded, never fatal. Only used with the driver's mutex held.
std::atomic<int> g_lastXError{0};

int RecordXError(Display*, XErrorEvent* event) {
    g_lastXError.store(event->error_code, std::memory_order_relaxed);
    return 0;
}

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXEmbedMapped = 1;
constexpr int kTrayIconSize = 24;
// Background under a tray icon when the tray offers no ARGB visual.
constexpr uint32_t kTrayBackground = 0xFFD6D6D6u;

constexpr unsigned kWmLButtonDown = 0x201, kWmLButtonUp = 0x202;
constexpr unsigned kWmRButtonDown = 0x204, kWmRButtonUp = 0x205;
constexpr unsigned kWmMButtonDown = 0x207, kWmMButtonUp = 0x208;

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

uint32_t Premultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) | mul(argb & 0xFF);
}

// Scales a straight-ARGB icon to width x height by area averaging (premultiplied while
// averaging so transparent pixels do not darken the edges); returns premultiplied ARGB.
std::vector<uint32_t> ScaleIcon(const IconImage& icon, int width, int height) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
    if (icon.width <= 0 || icon.height <= 0 || icon.argb.size() < static_cast<size_t>(icon.width) * icon.height) return out;
    for (int y = 0; y < height; ++y) {
        int sy0 = y * icon.height / height;
        int sy1 = std::max(sy0 + 1, (y + 1) * icon.height / height);
        for (int x = 0; x < width; ++x) {
            int sx0 = x * icon.width / width;
            int sx1 = std::max(sx0 + 1, (x + 1) * icon.width / width);
            uint64_t sum[4] = {0, 0, 0, 0};
            int count = 0;
            for (int sy = sy0; sy < sy1; ++sy) {
                for (int sx = sx0; sx < sx1; ++sx) {
                    uint32_t p = Premultiply(icon.argb[static_cast<size_t>(sy) * icon.width + sx]);
                    for (int k = 0; k < 4; ++k) sum[k] += (p >> (k * 8)) & 0xFF;
                    ++count;
                }
            }
            uint32_t p = 0;
            for (int k = 0; k < 4; ++k) p |= static_cast<uint32_t>((sum[k] + count / 2) / count) << (k * 8);
            out[static_cast<size_t>(y) * width + x] = p;
        }
    }
    return out;
}

uint32_t OverOpaque(uint32_t premultiplied, uint32_t background) {
    uint32_t a = premultiplied >> 24;
    uint32_t out = 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        uint32_t s = (premultiplied >> (k * 8)) & 0xFF;
        uint32_t d = (background >> (k * 8)) & 0xFF;
        out |= std::min<uint32_t>(255, s + (d * (255 - a) + 127) / 255) << (k * 8);
    }
    return out;
}

unsigned StateBits(unsigned xstate) {
    unsigned s = 0;
    if (xstate & Button1Mask) s |= StateLeftButton;
    if (xstate & Button3Mask) s |= StateRightButton;
    if (xstate & Button2Mask) s |= StateMiddleButton;
    if (xstate & ShiftMask) s |= StateShift;
    if (xstate & ControlMask) s |= StateControl;
    return s;
}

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

X11Driver::~X11Driver() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    for (auto& [id, w] : windows_) {
        releaseImage(w);
        if (w.gc) XFreeGC(dpy_, w.gc);
        XDestroyWindow(dpy_, w.xwin);
    }
    for (auto& [key, t] : trayIcons_) {
        if (t.gc) XFreeGC(dpy_, t.gc);
        XDestroyWindow(dpy_, t.xwin);
        if (t.ownColormap) XFreeColormap(dpy_, t.colormap);
    }
    if (argbColormap_) XFreeColormap(dpy_, argbColormap_);
    XCloseDisplay(dpy_);
    for (int fd : wakePipe_) {
        if (fd >= 0) close(fd);
    }
}

bool X11Driver::start() {
    XSetErrorHandler(RecordXError);
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);

    XVisualInfo want{};
    want.screen = screen_;
    want.depth = 32;
    want.c_class = TrueColor;
    int count = 0;
    XVisualInfo* infos = XGetVisualInfo(dpy_, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &count);
    for (int i = 0; i < count; ++i) {
        if (infos[i].red_mask == 0xFF0000 && infos[i].green_mask == 0xFF00 && infos[i].blue_mask == 0xFF) {
            argbVisual_ = infos[i].visual;
            break;
        }
    }
    if (infos) XFree(infos);
    if (argbVisual_) argbColormap_ = XCreateColormap(dpy_, root_, argbVisual_, AllocNone);

    // Shared memory works only with a server on this machine; try one attachment.
    if (XShmQueryExtension(dpy_)) {
        XShmSegmentInfo info{};
        info.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        if (info.shmid >= 0) {
            info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
            if (info.shmaddr != reinterpret_cast<char*>(-1)) {
                info.readOnly = False;
                g_lastXError = 0;
                XShmAttach(dpy_, &info);
                XSync(dpy_, False);
                shm_ = g_lastXError == 0;
                if (shm_) XShmDetach(dpy_, &info);
                XSync(dpy_, False);
                shmdt(info.shmaddr);
            }
            shmctl(info.shmid, IPC_RMID, nullptr);
        }
        if (shm_) shmCompletion_ = XShmGetEventBase(dpy_) + ShmCompletion;
    }

    windowManager_ = hasProperty(root_, atom("_NET_SUPPORTING_WM_CHECK"));
    // Without a window manager the driver keeps its topmost windows above others
    // itself, so it watches the stacking of the root's children. A notification area
    // that starts announces itself on the root (MANAGER), which needs StructureNotify.
    XSelectInput(dpy_, root_, StructureNotifyMask | (windowManager_ ? 0 : SubstructureNotifyMask));

    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    XFlush(dpy_);
    thread_ = std::thread([this] { eventLoop(); });
    return true;
}

void X11Driver::wake() {
    char byte = 1;
    ssize_t written = write(wakePipe_[1], &byte, 1);
    (void)written;  // a full pipe already means "wake up"
}

// Called with mu_ held at the end of every call that talked to the server.
void X11Driver::settle() {
    XFlush(dpy_);
    if (XEventsQueued(dpy_, QueuedAlready) > 0) wake();
}

void X11Driver::eventLoop() {
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        std::vector<SinkCall> calls;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_) return;
            // XPending flushes what handleEvent asked for, reads what has arrived and ends
            // with Xlib's queue empty. No Xlib call may follow before poll(): even XFlush
            // reads arrived events into the queue, and one left there would wait unseen
            // (a click's release, say) until the server next sent something.
            while (XPending(dpy_) > 0) {
                XEvent event;
                XNextEvent(dpy_, &event);
                handleEvent(event, calls);
            }
        }
        if (EventSink* sink = sink_.load()) {
            for (const SinkCall& c : calls) {
                switch (c.kind) {
                case SinkCall::Pointer: sink->onPointer(c.window, c.pointer); break;
                case SinkCall::Tray: sink->onTrayEvent(c.window, c.iconId, c.message); break;
                case SinkCall::Close: sink->onCloseRequest(c.window); break;
                case SinkCall::TrayStarted: sink->onTrayStarted(); break;
                }
            }
        }
        int ready = poll(fds, 2, -1);
        if (ready < 0) continue;  // EINTR
        if (fds[1].revents & POLLIN) {
            char buffer[64];
            while (read(wakePipe_[0], buffer, sizeof buffer) > 0) {
            }
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            // The server went away; Xlib's I/O error handler ends the process on the
            // next read, as for every X client.
            std::lock_guard<std::mutex> lock(mu_);
            XNoOp(dpy_);
            XSync(dpy_, False);
        }
    }
}

NativeWindow* X11Driver::find(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

NativeWindow* X11Driver::findX(Window xwin) {
    auto it = byX_.find(xwin);
    return it == byX_.end() ? nullptr : find(it->second);
}

TrayIcon* X11Driver::findTrayX(Window xwin) {
    for (auto& [key, t] : trayIcons_) {
        if (t.xwin == xwin) return &t;
    }
    return nullptr;
}

void X11Driver::handleEvent(XEvent& event, std::vector<SinkCall>& calls) {
    if (event.type == shmCompletion_) {
        auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
        if (NativeWindow* w = findX(done.drawable)) {
            w->putPending = false;
            if (w->visible) pushFrame(*w);
        }
        return;
    }
    switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
        handlePointer(event, calls);
        break;
    case Expose:
        if (event.xexpose.count != 0) break;
        if (NativeWindow* w = findX(event.xexpose.window)) {
            if (w->visible) {
                markAllUnsent(*w);
                pushFrame(*w);
            }
        } else if (TrayIcon* t = findTrayX(event.xexpose.window)) {
            drawTrayIcon(*t);
        }
        break;
    case MapNotify:
        if (event.xmap.event == root_ && event.xmap.window != event.xmap.event) {
            keepTopmostAbove(event.xmap.window);
            break;
        }
        if (NativeWindow* w = findX(event.xmap.window)) {
            w->mapped = true;
            markAllUnsent(*w);  // a window just shown gets the whole frame
            if (w->visible) pushFrame(*w);
        }
        break;
    case UnmapNotify:
        if (NativeWindow* w = findX(event.xunmap.window)) w->mapped = false;
        break;
    case ReparentNotify:
        // A tray that ends hands its icons back to the root (its save-set), where they
        // would show as stray windows until a new tray docks them: keep them unmapped.
        if (event.xreparent.parent == root_) {
            if (TrayIcon* t = findTrayX(event.xreparent.window)) XUnmapWindow(dpy_, t->xwin);
        }
        break;
    case ConfigureNotify:
        if (event.xconfigure.event == root_ && event.xconfigure.window != root_) {
            keepTopmostAbove(event.xconfigure.window);
            break;
        }
        if (TrayIcon* t = findTrayX(event.xconfigure.window)) {
            if (t->width != event.xconfigure.width || t->height != event.xconfigure.height) {
                t->width = std::max(1, event.xconfigure.width);
                t->height = std::max(1, event.xconfigure.height);
                drawTrayIcon(*t);
            }
        }
        break;
    case ClientMessage:
        if (event.xclient.window == root_ && event.xclient.message_type == atom("MANAGER")) {
            handleTrayManager(event, calls);
            break;
        }
        if (event.xclient.message_type == atom("WM_PROTOCOLS") &&
            static_cast<Atom>(event.xclient.data.l[0]) == atom("WM_DELETE_WINDOW")) {
            if (NativeWindow* w = findX(event.xclient.window)) {
                SinkCall c;
                c.kind = SinkCall::Close;
                c.window = w->id;
                calls.push_back(c);
            }
        }
        break;
    default:
        break;
    }
}

void X11Driver::handlePointer(XEvent& event, std::vector<SinkCall>& calls) {
    Window xwin = event.xany.window;
    unsigned xstate = event.type == MotionNotify ? event.xmotion.state : event.xbutton.state;
    unsigned state = StateBits(xstate);
    unsigned button = event.type == MotionNotify ? 0 : event.xbutton.button;
    unsigned bit = 0;
    if (button == Button1) bit = StateLeftButton;
    if (button == Button3) bit = StateRightButton;
    if (button == Button2) bit = StateMiddleButton;
    if (event.type != MotionNotify && bit == 0) return;  // wheel and extra buttons
    if (event.type == ButtonPress) state |= bit;
    if (event.type == ButtonRelease) state &= ~bit;

    if (TrayIcon* t = findTrayX(xwin)) {
        if (event.type == MotionNotify) return;
        bool down = event.type == ButtonPress;
        SinkCall c;
        c.kind = SinkCall::Tray;
        c.window = t->owner;
        c.iconId = t->iconId;
        c.message = bit == StateLeftButton ? (down ? kWmLButtonDown : kWmLButtonUp)
                  : bit == StateRightButton ? (down ? kWmRButtonDown : kWmRButtonUp)
                  : (down ? kWmMButtonDown : kWmMButtonUp);
        calls.push_back(c);
        return;
    }
    NativeWindow* w = findX(xwin);
    if (!w) return;
    SinkCall c;
    c.kind = SinkCall::Pointer;
    c.window = w->id;
    c.pointer.state = state;
    if (event.type == MotionNotify) {
        c.pointer.kind = PointerKind::Move;
        c.pointer.screenX = event.xmotion.x_root;
        c.pointer.screenY = event.xmotion.y_root;
    } else {
        bool down = event.type == ButtonPress;
        c.pointer.kind = bit == StateLeftButton ? (down ? PointerKind::LeftDown : PointerKind::LeftUp)
                       : bit == StateRightButton ? (down ? PointerKind::RightDown : PointerKind::RightUp)
                       : (down ? PointerKind::MiddleDown : PointerKind::MiddleUp);
        c.pointer.screenX = event.xbutton.x_root;
        c.pointer.screenY = event.xbutton.y_root;
    }
    calls.push_back(c);
}

// Another top-level window was mapped or restacked: without a window manager nobody
// else keeps our topmost windows above it. Windows that are themselves "above" are
// left alone, so two such programs never fight.
void X11Driver::keepTopmostAbove(Window restacked) {
    if (byX_.count(restacked) || findTrayX(restacked)) return;
    bool anyTopmost = false;
    for (auto& [id, w] : windows_) anyTopmost |= w.topmost && w.visible;
    if (!anyTopmost) return;
    std::vector<long> states;
    if (readCardinals(restacked, atom("_NET_WM_STATE"), XA_ATOM, &states)) {
        Atom above = atom("_NET_WM_STATE_ABOVE");
        for (long s : states) {
            if (static_cast<Atom>(s) == above) return;
        }
    }
    for (auto& [id, w] : windows_) {
        if (w.topmost && w.visible) XRaiseWindow(dpy_, w.xwin);
    }
}

void X11Driver::setNames(Window xwin, const std::wstring& title) {
    std::string utf8 = ToUtf8(title);
    Atom utf8String = atom("UTF8_STRING");
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    XChangeProperty(dpy_, xwin, atom("_NET_WM_NAME"), utf8String, 8, PropModeReplace, bytes, static_cast<int>(utf8.size()));
    XChangeProperty(dpy_, xwin, XA_WM_NAME, utf8String, 8, PropModeReplace, bytes, static_cast<int>(utf8.size()));
}

void X11Driver::setIcons(Window xwin, const std::vector<IconImage>& icons) {
    std::vector<long> data;
    for (const IconImage& icon : icons) {
        size_t pixels = static_cast<size_t>(icon.width) * icon.height;
        if (icon.width <= 0 || icon.height <= 0 || icon.argb.size() < pixels) continue;
        data.push_back(icon.width);
        data.push_back(icon.height);
        for (size_t i = 0; i < pixels; ++i) data.push_back(static_cast<long>(icon.argb[i]));
    }
    if (data.empty()) return;
    XChangeProperty(dpy_, xwin, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

bool X11Driver::createWindow(WindowId id, const WindowSpec& windowSpec) {
    std::lock_guard<std::mutex> lock(mu_);
    if (id == 0 || windows_.count(id)) return false;
    NativeWindow w;
    w.id = id;
    w.topmost = windowSpec.topmost;

    XSetWindowAttributes attrs{};
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
    attrs.background_pixmap = None;
    attrs.border_pixel = 0;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
    if (windowSpec.layered && argbVisual_) {
        w.visual = argbVisual_;
        w.depth = 32;
        attrs.colormap = argbColormap_;
        mask |= CWColormap;
    } else {
        w.visual = DefaultVisual(dpy_, screen_);
        w.depth = DefaultDepth(dpy_, screen_);
    }
    unsigned width = static_cast<unsigned>(std::max(1, windowSpec.width));
    unsigned height = static_cast<unsigned>(std::max(1, windowSpec.height));
    g_lastXError = 0;
    w.xwin = XCreateWindow(dpy_, root_, windowSpec.x, windowSpec.y, width, height, 0, w.depth, InputOutput, w.visual, mask, &attrs);
    if (!w.xwin) return false;
    w.gc = XCreateGC(dpy_, w.xwin, 0, nullptr);

    std::string cls = ToUtf8(windowSpec.className);
    XClassHint hint{cls.data(), cls.data()};
    XSetClassHint(dpy_, w.xwin, &hint);
    setNames(w.xwin, windowSpec.title);

    XSizeHints size{};
    size.flags = USPosition | USSize | PPosition | PSize;
    size.x = windowSpec.x;
    size.y = windowSpec.y;
    size.width = static_cast<int>(width);
    size.height = static_cast<int>(height);
    XSetWMNormalHints(dpy_, w.xwin, &size);

    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(dpy_, w.xwin, &wmHints);

    Atom deleteWindow = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(dpy_, w.xwin, &deleteWindow, 1);

    long pid = getpid();
    XChangeProperty(dpy_, w.xwin, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // flags = decorations, decorations = none.
    long motif[5] = {2, 0, 0, 0, 0};
    Atom motifHints = atom("_MOTIF_WM_HINTS");
    XChangeProperty(dpy_, w.xwin, motifHints, motifHints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    if (windowSpec.topmost) {
        long above = static_cast<long>(atom("_NET_WM_STATE_ABOVE"));
        XChangeProperty(dpy_, w.xwin, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&above), 1);
    }
    if (windowSpec.owner) {
        if (NativeWindow* owner = find(windowSpec.owner)) XSetTransientForHint(dpy_, w.xwin, owner->xwin);
    }
    setIcons(w.xwin, windowSpec.icons);

    byX_[w.xwin] = id;
    windows_.emplace(id, std::move(w));
    settle();
    return true;
}

void X11Driver::releaseImage(NativeWindow& w) {
    if (!w.shmImage) return;
    XShmDetach(dpy_, &w.shmInfo);
    // The server may still read the segment for a pending put; detach is ordered
    // after it, so a round trip makes freeing safe.
    XSync(dpy_, False);
    shmdt(w.shmInfo.shmaddr);
    w.shmImage->data = nullptr;
    XDestroyImage(w.shmImage);
    w.shmImage = nullptr;
    w.putPending = false;
}

void X11Driver::destroyWindow(WindowId id) {
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    if (!w) return;
    if (captured_ == id) {
        XUngrabPointer(dpy_, CurrentTime);
        captured_ = 0;
    }
    releaseImage(*w);
    XFreeGC(dpy_, w->gc);
    XDestroyWindow(dpy_, w->xwin);
    byX_.erase(w->xwin);
    windows_.erase(id);
    settle();
}

void X11Driver::setVisible(WindowId id, bool visible) {
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    if (!w || w->visible == visible) return;
    w->visible = visible;
    if (visible) {
        XMapRaised(dpy_, w->xwin);
        // The frame is pushed on MapNotify, once the window can show it.
    } else {
        XWithdrawWindow(dpy_, w->xwin, screen_);
    }
    settle();
}

void X11Driver::setBounds(WindowId id, int x, int y, int width, int height) {
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    if (!w) return;
    XSizeHints size{};
    size.flags = USPosition | USSize | PPosition | PSize;
    size.x = x;
    size.y = y;
    size.width = std::max(1, width);
    size.height = std::max(1, height);
    XSetWMNormalHints(dpy_, w->xwin, &size);
    XMoveResizeWindow(dpy_, w->xwin, x, y, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
    settle();
}

void X11Driver::setTitle(WindowId id, const std::wstring& title) {
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    if (!w) return;
    setNames(w->xwin, title);
    settle();
}

void X11Driver::raise(WindowId id) {
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    if (!w) return;
    XRaiseWindow(dpy_, w->xwin);
    if (!w->topmost) {
        for (auto& [otherId, other] : windows_) {
            if (other.topmost && other.visible) XRaiseWindow(dpy_, other.xwin);
        }
    }
    settle();
}

// Copies rows of `width` pixels from src (stride in bytes) to dst (stride in bytes).
static void CopyRows(char* dst, size_t dstStride, const char* src, size_t srcStride, int width, int height) {
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * dstStride, src + static_cast<size_t>(y) * srcStride,
                    static_cast<size_t>(width) * 4);
}

void X11Driver::present(WindowId id, const Pixels& pixels, const Damage* damage) {
    if (!pixels.data || pixels.width <= 0 || pixels.height <= 0 || pixels.stride < pixels.width * 4) return;
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    if (!w) return;
    // Only the damaged rows that really changed wait to be sent. A hidden window keeps its
    // frame up to date and sends nothing: it gets the whole frame once it is shown, so
    // there is no point in finding what changed.
    const bool shown = w->visible && w->mapped;
    for (const Rect& rect : w->frame.update(pixels, damage, shown)) {
        if (shown) AddPending(w->unsent, rect);
    }
    if (!shown || w->unsent.empty()) return;
    pushFrame(*w);
    settle();
}

void X11Driver::markAllUnsent(NativeWindow& w) {
    if (w.frame.empty()) return;
    w.unsent.assign(1, Rect{0, 0, w.frame.width(), w.frame.height()});
}

// A shared-memory image of the frame's size for the window; false when shared memory
// is not available (then frames go by XPutImage). Called only with no put in flight.
// `fresh` tells that the image was made now and holds nothing yet.
bool X11Driver::ensureShmImage(NativeWindow& w, bool* fresh) {
    *fresh = false;
    if (!shm_) return false;
    int width = w.frame.width(), height = w.frame.height();
    if (w.shmImage && (w.shmImage->width != width || w.shmImage->height != height)) releaseImage(w);
    if (w.shmImage) return true;
    XImage* image = XShmCreateImage(dpy_, w.visual, static_cast<unsigned>(w.depth), ZPixmap, nullptr, &w.shmInfo,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image && image->bits_per_pixel == 32) {
        w.shmInfo.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
        if (w.shmInfo.shmid >= 0) {
            void* address = shmat(w.shmInfo.shmid, nullptr, 0);
            if (address != reinterpret_cast<void*>(-1)) {
                w.shmInfo.shmaddr = image->data = static_cast<char*>(address);
                w.shmInfo.readOnly = False;
                XShmAttach(dpy_, &w.shmInfo);
                XSync(dpy_, False);
                w.shmImage = image;
                image = nullptr;
                *fresh = true;
            }
            shmctl(w.shmInfo.shmid, IPC_RMID, nullptr);
        }
    }
    if (image) {
        image->data = nullptr;
        XDestroyImage(image);
    }
    return w.shmImage != nullptr;
}

// Sends the parts of the held frame the window does not show yet. With shared memory
// only one put is in flight per window: what changes meanwhile is sent when the server
// reports the previous put done, so the segment is never rewritten while it is read.
void X11Driver::pushFrame(NativeWindow& w) {
    if (w.frame.empty() || w.unsent.empty() || w.putPending) return;
    const int width = w.frame.width(), height = w.frame.height();
    bool fresh = false;
    if (ensureShmImage(w, &fresh)) {
        if (fresh) markAllUnsent(w);
        const auto* held = reinterpret_cast<const char*>(w.frame.pixels().data());
        const size_t heldStride = static_cast<size_t>(width) * 4;
        const size_t shmStride = static_cast<size_t>(w.shmImage->bytes_per_line);
        for (size_t i = 0; i < w.unsent.size(); ++i) {
            const Rect& r = w.unsent[i];
            CopyRows(w.shmImage->data + static_cast<size_t>(r.y) * shmStride + static_cast<size_t>(r.x) * 4, shmStride,
                     held + static_cast<size_t>(r.y) * heldStride + static_cast<size_t>(r.x) * 4, heldStride, r.width,
                     r.height);
            // One completion event, for the last put, frees the segment for the next frame.
            bool last = i + 1 == w.unsent.size();
            XShmPutImage(dpy_, w.xwin, w.gc, w.shmImage, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.width),
                         static_cast<unsigned>(r.height), last ? True : False);
        }
        w.unsent.clear();
        w.putPending = true;
        return;
    }
    XImage* image = XCreateImage(dpy_, w.visual, static_cast<unsigned>(w.depth), ZPixmap, 0,
                                 const_cast<char*>(reinterpret_cast<const char*>(w.frame.pixels().data())),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (!image) return;
    for (const Rect& r : w.unsent) {
        XPutImage(dpy_, w.xwin, w.gc, image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(r.height));
    }
    w.unsent.clear();
    image->data = nullptr;
    XDestroyImage(image);
}

bool X11Driver::cursorPos(int* x, int* y) {
    std::lock_guard<std::mutex> lock(mu_);
    Window rootReturn, child;
    int rootX = 0, rootY = 0, winX, winY;
    unsigned mask;
    bool ok = XQueryPointer(dpy_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    settle();
    if (!ok) return false;
    if (x) *x = rootX;
    if (y) *y = rootY;
    return true;
}

void X11Driver::setCapture(WindowId id) {
    std::lock_guard<std::mutex> lock(mu_);
    if (id == 0) {
        XUngrabPointer(dpy_, CurrentTime);
        captured_ = 0;
    } else if (NativeWindow* w = find(id)) {
        // owner_events False: every pointer event, over any window or none, is
        // reported to the capture window, as SetCapture does.
        XGrabPointer(dpy_, w->xwin, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        captured_ = id;
    }
    settle();
}

void X11Driver::screenSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(mu_);
    Window rootReturn;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    if (!XGetGeometry(dpy_, root_, &rootReturn, &x, &y, &w, &h, &border, &depth)) {
        w = static_cast<unsigned>(DisplayWidth(dpy_, screen_));
        h = static_cast<unsigned>(DisplayHeight(dpy_, screen_));
    }
    settle();
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
}

void X11Driver::workAreaSize(int* width, int* height) {
    int screenWidth = 0, screenHeight = 0;
    screenSize(&screenWidth, &screenHeight);
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<long> area, desktop;
    size_t index = 0;
    if (readCardinals(root_, atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL, &desktop) && !desktop.empty() && desktop[0] >= 0)
        index = static_cast<size_t>(desktop[0]);
    bool ok = readCardinals(root_, atom("_NET_WORKAREA"), XA_CARDINAL, &area);
    settle();
    if (ok && area.size() >= 4 * (index + 1) && area[4 * index + 2] > 0 && area[4 * index + 3] > 0) {
        screenWidth = static_cast<int>(area[4 * index + 2]);
        screenHeight = static_cast<int>(area[4 * index + 3]);
    }
    if (width) *width = screenWidth;
    if (height) *height = screenHeight;
}

bool X11Driver::hasProperty(Window xwin, Atom property) {
    Atom type = None;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(dpy_, xwin, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
    if (data) XFree(data);
    return status == Success && type != None;
}

bool X11Driver::readCardinals(Window xwin, Atom property, Atom wantType, std::vector<long>* values) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(dpy_, xwin, property, 0, 1024, False, wantType, &type, &format, &items, &after, &data);
    bool ok = status == Success && type == wantType && format == 32 && data;
    if (ok) {
        const long* longs = reinterpret_cast<const long*>(data);
        values->assign(longs, longs + items);
    }
    if (data) XFree(data);
    return ok;
}

std::string X11Driver::readText(Window xwin, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(dpy_, xwin, property, 0, 4096, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 8) {
        text.assign(reinterpret_cast<const char*>(data), items);
    }
    if (data) XFree(data);
    return text;
}

bool X11Driver::matchesForeign(Window xwin, const std::wstring& className, const std::wstring* title) {
    std::string cls = readText(xwin, XA_WM_CLASS);
    if (cls.empty()) return false;
    // WM_CLASS is "instance\0class\0".
    size_t split = cls.find('\0');
    std::wstring instance = FromUtf8(cls.substr(0, split));
    std::wstring klass = split == std::string::npos ? std::wstring() : FromUtf8(cls.substr(split + 1, cls.find('\0', split + 1) - split - 1));
    if (!x11::EqualsIgnoreCase(instance, className) && !x11::EqualsIgnoreCase(klass, className)) return false;
    if (!title) return true;
    std::string name = readText(xwin, atom("_NET_WM_NAME"));
    if (name.empty()) name = readText(xwin, XA_WM_NAME);
    return x11::EqualsIgnoreCase(FromUtf8(name), *title);
}

// The client window inside a window manager's frame: the first descendant with WM_STATE.
Window X11Driver::clientOf(Window frame) {
    Atom wmState = atom("WM_STATE");
    if (hasProperty(frame, wmState)) return frame;
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(dpy_, frame, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            if (hasProperty(children[i], wmState)) found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

ForeignId X11Driver::findForeignWindow(const std::wstring& className, const std::wstring* title) {
    std::lock_guard<std::mutex> lock(mu_);
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    ForeignId result = 0;
    if (XQueryTree(dpy_, root_, &rootReturn, &parent, &children, &count)) {
        // Top of the stacking order first, as window search on Windows walks the z-order.
        for (unsigned i = count; i-- > 0 && !result;) {
            Window candidate = children[i];
            if (byX_.count(candidate) || findTrayX(candidate)) continue;
            Window client = clientOf(candidate);
            if (!client) client = candidate;
            if (byX_.count(client) || findTrayX(client)) continue;
            if (matchesForeign(client, className, title)) result = client;
        }
    }
    if (children) XFree(children);
    settle();
    return result;
}

bool X11Driver::foreignWindowExists(ForeignId id) {
    if (id == 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    XWindowAttributes attrs;
    g_lastXError = 0;
    bool ok = XGetWindowAttributes(dpy_, static_cast<Window>(id), &attrs) != 0 && g_lastXError == 0;
    settle();
    return ok;
}

bool X11Driver::showForeignWindow(ForeignId id, bool visible) {
    if (id == 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    Window xwin = static_cast<Window>(id);
    g_lastXError = 0;
    if (visible) {
        XMapRaised(dpy_, xwin);
        if (windowManager_) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = xwin;
            event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;  // source: pager, so the request is honoured
            XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
    } else {
        XWithdrawWindow(dpy_, xwin, screen_);
    }
    XSync(dpy_, False);
    bool ok = g_lastXError == 0;
    settle();
    return ok;
}

int X11Driver::trayIconSize() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [key, t] : trayIcons_) return std::min(t.width, t.height);
    return kTrayIconSize;
}

void X11Driver::drawTrayIcon(TrayIcon& t) {
    std::vector<uint32_t> pixels = ScaleIcon(t.icon, t.width, t.height);
    if (!t.argb) {
        for (uint32_t& p : pixels) p = OverOpaque(p, kTrayBackground);
    }
    XImage* image = XCreateImage(dpy_, t.visual, static_cast<unsigned>(t.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(t.width),
                                 static_cast<unsigned>(t.height), 32, t.width * 4);
    if (!image) return;
    if (image->bits_per_pixel == 32) {
        XPutImage(dpy_, t.xwin, t.gc, image, 0, 0, 0, 0, static_cast<unsigned>(t.width), static_cast<unsigned>(t.height));
    }
    image->data = nullptr;
    XDestroyImage(image);
}

// A new manager of our screen's tray selection (a tray started, or one replaced the
// last): the icons docked in the old one are gone with it. They are dropped here and
// the sink asks their owners to add them again, which docks them in the new tray.
void X11Driver::handleTrayManager(XEvent& event, std::vector<SinkCall>& calls) {
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
    if (static_cast<Atom>(event.xclient.data.l[1]) != atom(selection.c_str())) return;
    for (auto& [key, t] : trayIcons_) destroyTrayIcon(t);
    trayIcons_.clear();
    SinkCall c;
    c.kind = SinkCall::TrayStarted;
    calls.push_back(c);
}

void X11Driver::destroyTrayIcon(TrayIcon& t) {
    XFreeGC(dpy_, t.gc);
    XDestroyWindow(dpy_, t.xwin);
    if (t.ownColormap) XFreeColormap(dpy_, t.colormap);
}

bool X11Driver::trayAdd(WindowId owner, unsigned iconId, const IconImage& icon, const std::wstring& tip) {
    std::lock_guard<std::mutex> lock(mu_);
    auto key = std::make_pair(owner, iconId);
    auto existing = trayIcons_.find(key);
    if (existing != trayIcons_.end()) {
        TrayIcon& t = existing->second;
        t.icon = icon;
        setNames(t.xwin, tip);
        drawTrayIcon(t);
        settle();
        return true;
    }

    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
    Window manager = XGetSelectionOwner(dpy_, atom(selection.c_str()));
    if (manager == None) {
        settle();
        return false;
    }

    TrayIcon t;
    t.owner = owner;
    t.iconId = iconId;
    t.icon = icon;
    t.visual = DefaultVisual(dpy_, screen_);
    t.depth = DefaultDepth(dpy_, screen_);
    // The tray's visual is used when it is a 32-bit ARGB one of the pixel layout the
    // icon is drawn in; any other choice gets the icon over a neutral background.
    std::vector<long> visualId;
    if (readCardinals(manager, atom("_NET_SYSTEM_TRAY_VISUAL"), XA_VISUALID, &visualId) && !visualId.empty()) {
        XVisualInfo want{};
        want.visualid = static_cast<VisualID>(visualId[0]);
        int count = 0;
        XVisualInfo* info = XGetVisualInfo(dpy_, VisualIDMask, &want, &count);
        if (info && count > 0 && info->depth == 32 && info->c_class == TrueColor && info->red_mask == 0xFF0000 &&
            info->green_mask == 0xFF00 && info->blue_mask == 0xFF) {
            t.visual = info->visual;
            t.depth = 32;
            t.argb = true;
            if (t.visual == argbVisual_) {
                t.colormap = argbColormap_;
            } else {
                t.colormap = XCreateColormap(dpy_, root_, t.visual, AllocNone);
                t.ownColormap = true;
            }
        }
        if (info) XFree(info);
    }

    XSetWindowAttributes attrs{};
    unsigned long mask = CWBorderPixel | CWEventMask;
    attrs.border_pixel = 0;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
    if (t.argb) {
        attrs.colormap = t.colormap;
        attrs.background_pixmap = None;
        mask |= CWColormap | CWBackPixmap;
    } else {
        attrs.background_pixel = kTrayBackground & 0xFFFFFF;
        mask |= CWBackPixel;
    }
    t.xwin = XCreateWindow(dpy_, root_, 0, 0, kTrayIconSize, kTrayIconSize, 0, t.depth, InputOutput, t.visual, mask, &attrs);
    if (!t.xwin) {
        if (t.ownColormap) XFreeColormap(dpy_, t.colormap);
        settle();
        return false;
    }
    t.gc = XCreateGC(dpy_, t.xwin, 0, nullptr);
    setNames(t.xwin, tip);
    char trayClass[] = "quorvane-tray-icon";
    XClassHint hint{trayClass, trayClass};
    XSetClassHint(dpy_, t.xwin, &hint);
    // The size the icon wants: trays that size each icon from its hints (the GtkSocket
    // kind) would otherwise give it one pixel of width.
    XSizeHints size{};
    size.flags = PSize | PMinSize | PBaseSize;
    size.width = size.min_width = size.base_width = kTrayIconSize;
    size.height = size.min_height = size.base_height = kTrayIconSize;
    XSetWMNormalHints(dpy_, t.xwin, &size);
    long info[2] = {0, kXEmbedMapped};
    Atom xembedInfo = atom("_XEMBED_INFO");
    XChangeProperty(dpy_, t.xwin, xembedInfo, xembedInfo, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info), 2);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = manager;
    event.xclient.message_type = atom("_NET_SYSTEM_TRAY_OPCODE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = kSystemTrayRequestDock;
    event.xclient.data.l[2] = static_cast<long>(t.xwin);
    g_lastXError = 0;
    XSendEvent(dpy_, manager, False, NoEventMask, &event);
    XSync(dpy_, False);
    if (g_lastXError != 0) {  // the manager vanished meanwhile
        XFreeGC(dpy_, t.gc);
        XDestroyWindow(dpy_, t.xwin);
        if (t.ownColormap) XFreeColormap(dpy_, t.colormap);
        settle();
        return false;
    }
    trayIcons_.emplace(key, std::move(t));
    settle();
    return true;
}

bool X11Driver::trayRemove(WindowId owner, unsigned iconId) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = trayIcons_.find(std::make_pair(owner, iconId));
    if (it == trayIcons_.end()) return false;
    destroyTrayIcon(it->second);
    trayIcons_.erase(it);
    settle();
    return true;
}

}  // namespace

std::unique_ptr<Driver> CreateX11Driver() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    static std::once_flag threadsInitialised;
    std::call_once(threadsInitialised, [] { XInitThreads(); });
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return nullptr;
    auto driver = std::make_unique<X11Driver>(dpy);
    if (!driver->start()) return nullptr;
    return driver;
}

}  // namespace display
