// The X11 driver's connection and its event thread: opening the display, the wake pipe,
// the loop that reads events under the lock and calls the sink after releasing it, and
// the dispatch of each event to the topic that owns it.
#include "display/x11_internal.h"

#include <X11/Xatom.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace display::x11 {

// X errors are expected (a foreign window vanishes between calls, a grab is refused);
// they are recorded, never fatal. Only used with the driver's mutex held.
std::atomic<int> g_lastXError{0};

int RecordXError(Display*, XErrorEvent* event) {
    g_lastXError.store(event->error_code, std::memory_order_relaxed);
    return 0;
}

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

}  // namespace display::x11

namespace display {

std::unique_ptr<Driver> CreateX11Driver() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    static std::once_flag threadsInitialised;
    std::call_once(threadsInitialised, [] { XInitThreads(); });
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return nullptr;
    auto driver = std::make_unique<x11::X11Driver>(dpy);
    if (!driver->start()) return nullptr;
    return driver;
}

}  // namespace display
