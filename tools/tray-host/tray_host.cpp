// tray-host: a small freedesktop system-tray manager for tests and the demo.
//
// Owns the _NET_SYSTEM_TRAY_S<screen> selection, announces itself with a MANAGER
// message on the root window, and docks every icon sent to it with
// SYSTEM_TRAY_REQUEST_DOCK by XEmbed: the icon window is reparented into a row of
// square slots in the host's own window and mapped (unless its _XEMBED_INFO says
// otherwise). Each dock and undock is printed on stdout (and appended to --log) as
//   docked 0x<window> "<name>"      undocked 0x<window>
// and "ready 0x<host window>" is printed once the selection is owned, so a script can
// wait for it. Deterministic: no animation, no menus, a fixed slot order.
//
// Options: --size 24|16 (slot size), --argb (advertise a 32-bit ARGB visual in
// _NET_SYSTEM_TRAY_VISUAL), --log FILE, --x X --y Y (host window position; default
// the top-right corner of the screen).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Opcode in data.l[1] of a _NET_SYSTEM_TRAY_OPCODE message that asks for the window in data.l[2]
// to be docked.
constexpr long kRequestDock = 0;
constexpr long kXEmbedEmbeddedNotify = 0;
// Bit of the flags word, the second item of _XEMBED_INFO, that asks for the icon to be mapped.
constexpr long kXEmbedMapped = 1;

// A self-pipe: the signal handler writes one byte to the write end, and run polls the read end to
// wake up and stop.
int g_signalPipe[2] = {-1, -1};
// Set by RecordError; dock clears it and syncs to learn whether its requests failed.
int g_lastError = 0;

// Records the error code instead of exiting, so requests on windows that have already vanished do
// not end the host.
int RecordError(Display*, XErrorEvent* event) {
    g_lastError = event->error_code;
    return 0;
}

void OnSignal(int) {
    char byte = 1;
    // A write is one of the few things a signal handler may do; the pipe is non-blocking, so a
    // full pipe cannot stall the handler.
    ssize_t written = write(g_signalPipe[1], &byte, 1);
    (void)written;
}

struct Options {
    int size = 24;
    bool argb = false;
    std::string log;
    // Set by --x or --y; when it is unset, the host stays pinned to the top-right corner as it
    // grows.
    bool placed = false;
    int x = 0;
    int y = 0;
};

class TrayHost {
public:
    TrayHost(Display* dpy, const Options& options) : dpy_(dpy), options_(options) {}
    bool start();
    int run();

private:
    Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }
    Time serverTime();
    void say(const std::string& line);
    void dock(Window icon);
    void undock(Window icon, bool destroyed);
    void layout();
    void updateMapping(Window icon);
    std::string nameOf(Window icon);
    void handle(XEvent& event);

    Display* dpy_;
    Options options_;
    int screen_ = 0;
    Window root_ = 0;
    Window host_ = 0;
    Atom selection_ = 0;
    Atom opcode_ = 0;
    Atom xembed_ = 0;
    Atom xembedInfo_ = 0;
    // Docked icons in slot order; slot i sits at x = i * size.
    std::vector<Window> icons_;
    // Set when another client takes the selection, which ends run.
    bool done_ = false;
};

void TrayHost::say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // Every line also goes to stdout, flushed at once so that a script reading the pipe sees it
    // immediately.
    if (options_.log.empty()) return;
    if (FILE* f = std::fopen(options_.log.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// A timestamp from the server, as ICCCM asks selection owners to use.
Time TrayHost::serverTime() {
    // A zero-length append changes nothing, but the server still sends PropertyNotify carrying its
    // current time.
    unsigned char none = 0;
    Atom stamp = atom("_QUORVANE_TRAY_TIMESTAMP");
    XChangeProperty(dpy_, host_, stamp, XA_STRING, 8, PropModeAppend, &none, 0);
    XEvent event;
    for (;;) {
        // Blocks until the event arrives; host_ must already exist with PropertyChangeMask
        // selected, as start arranges before calling this.
        XWindowEvent(dpy_, host_, PropertyChangeMask, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == stamp) return event.xproperty.time;
    }
}

bool TrayHost::start() {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
    selection_ = atom(selectionName.c_str());
    opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    xembed_ = atom("_XEMBED");
    xembedInfo_ = atom("_XEMBED_INFO");

    // Refuses to start while another tray owns the selection for this screen.
    if (XGetSelectionOwner(dpy_, selection_) != None) {
        std::fprintf(stderr, "tray-host: another tray owns %s\n", selectionName.c_str());
        return false;
    }

    XSetWindowAttributes attrs{};
    // Override-redirect keeps a window manager from reparenting or moving the host.
    attrs.override_redirect = True;
    attrs.background_pixel = 0x505050;
    // SubstructureNotifyMask reports destroy and reparent events for docked children.
    attrs.event_mask = PropertyChangeMask | SubstructureNotifyMask | StructureNotifyMask;
    int width = options_.size;
    // With no icons the host is one slot wide, placed flush with the right edge of the screen.
    int x = options_.placed ? options_.x : DisplayWidth(dpy_, screen_) - width;
    int y = options_.placed ? options_.y : 0;
    host_ = XCreateWindow(dpy_, root_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(options_.size), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                          &attrs);
    XStoreName(dpy_, host_, "quorvane-tray-host");
    char cls[] = "quorvane-tray-host";
    XClassHint hint{cls, cls};
    XSetClassHint(dpy_, host_, &hint);
    long orientation = 0;  // horizontal
    XChangeProperty(dpy_, host_, atom("_NET_SYSTEM_TRAY_ORIENTATION"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&orientation), 1);
    if (options_.argb) {
        XVisualInfo want{};
        want.screen = screen_;
        want.depth = 32;
        want.c_class = TrueColor;
        int count = 0;
        // Looks for a 32-bit TrueColor visual and advertises the first one found; if there is
        // none, the property is not set.
        XVisualInfo* infos = XGetVisualInfo(dpy_, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &count);
        if (count > 0) {
            long id = static_cast<long>(infos[0].visualid);
            XChangeProperty(dpy_, host_, atom("_NET_SYSTEM_TRAY_VISUAL"), XA_VISUALID, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&id), 1);
        }
        if (infos) XFree(infos);
    }
    // The host is mapped before the selection is taken, so "ready" is only printed for a visible
    // tray.
    XMapRaised(dpy_, host_);

    Time now = serverTime();
    XSetSelectionOwner(dpy_, selection_, host_, now);
    // Reading the owner back confirms the selection was taken, since setting it reports no
    // failure.
    if (XGetSelectionOwner(dpy_, selection_) != host_) {
        std::fprintf(stderr, "tray-host: could not take %s\n", selectionName.c_str());
        return false;
    }
    // The MANAGER announcement carries the timestamp, the selection atom and the owner window in
    // l[0] to l[2], so clients started earlier can dock.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root_;
    manager.xclient.message_type = atom("MANAGER");
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = static_cast<long>(now);
    manager.xclient.data.l[1] = static_cast<long>(selection_);
    manager.xclient.data.l[2] = static_cast<long>(host_);
    XSendEvent(dpy_, root_, False, StructureNotifyMask, &manager);
    // The sync ensures the announcement has reached the server before "ready" is printed.
    XSync(dpy_, False);
    char line[64];
    std::snprintf(line, sizeof line, "ready 0x%lx", host_);
    say(line);
    return true;
}

std::string TrayHost::nameOf(Window icon) {
    std::string name;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // Prefers _NET_WM_NAME and falls back to WM_NAME; only 8-bit data is used, and an icon with
    // neither name gives an empty string.
    for (Atom property : {atom("_NET_WM_NAME"), static_cast<Atom>(XA_WM_NAME)}) {
        if (XGetWindowProperty(dpy_, icon, property, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                               &data) == Success && data && format == 8 && items > 0) {
            // For 8-bit data the item count is the byte count.
            name.assign(reinterpret_cast<char*>(data), items);
        }
        if (data) XFree(data);
        data = nullptr;
        if (!name.empty()) break;
    }
    return name;
}

void TrayHost::layout() {
    int count = static_cast<int>(icons_.size());
    // The width follows the icon count with one slot as a minimum; for example, three icons at
    // size 24 give a host 72 pixels wide at the screen width minus 72.
    int width = std::max(1, count) * options_.size;
    int x = options_.placed ? options_.x : DisplayWidth(dpy_, screen_) - width;
    int y = options_.placed ? options_.y : 0;
    XMoveResizeWindow(dpy_, host_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(options_.size));
    for (int i = 0; i < count; ++i) {
        // Every icon is forced to a square slot in list order, so undocking one shifts the later
        // icons left.
        XMoveResizeWindow(dpy_, icons_[i], i * options_.size, 0, static_cast<unsigned>(options_.size),
                          static_cast<unsigned>(options_.size));
    }
}

// Maps or unmaps a docked icon as its _XEMBED_INFO flags ask (no property: mapped).
void TrayHost::updateMapping(Window icon) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool mapped = true;
    // _XEMBED_INFO holds a version and a flags word; Xlib returns 32-bit items as longs, hence the
    // long cast below.
    if (XGetWindowProperty(dpy_, icon, xembedInfo_, 0, 2, False, xembedInfo_, &type, &format, &items, &after, &data) ==
            Success && data && format == 32 && items >= 2) {
        mapped = (reinterpret_cast<long*>(data)[1] & kXEmbedMapped) != 0;
    }
    if (data) XFree(data);
    if (mapped) {
        XMapRaised(dpy_, icon);
    } else {
        XUnmapWindow(dpy_, icon);
    }
}

void TrayHost::dock(Window icon) {
    // An icon that is already docked is ignored, so repeated requests have no effect.
    if (std::find(icons_.begin(), icons_.end(), icon) != icons_.end()) return;
    g_lastError = 0;
    // StructureNotifyMask reports the icon's destruction, and PropertyChangeMask reports
    // _XEMBED_INFO changes that handle passes to updateMapping.
    XSelectInput(dpy_, icon, StructureNotifyMask | PropertyChangeMask);
    // The save-set gives the icon back to the root if the host's connection closes.
    XAddToSaveSet(dpy_, icon);
    XReparentWindow(dpy_, icon, host_, static_cast<int>(icons_.size()) * options_.size, 0);
    // The sync lets any error from the requests above reach RecordError before g_lastError is
    // checked.
    XSync(dpy_, False);
    if (g_lastError != 0) return;  // the window is already gone
    icons_.push_back(icon);
    layout();

    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon;
    notify.xclient.message_type = xembed_;
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[1] = kXEmbedEmbeddedNotify;
    // The XEmbed embedded notification carries the embedder window in l[3] and the protocol
    // version in l[4].
    notify.xclient.data.l[3] = static_cast<long>(host_);
    notify.xclient.data.l[4] = 0;  // protocol version
    XSendEvent(dpy_, icon, False, NoEventMask, &notify);
    // The icon is shown only once the embedding is announced, and stays hidden if its flags ask
    // for that.
    updateMapping(icon);
    XSync(dpy_, False);

    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", icon);
    say(std::string("docked ") + id + " \"" + nameOf(icon) + "\"");
}

void TrayHost::undock(Window icon, bool destroyed) {
    auto it = std::find(icons_.begin(), icons_.end(), icon);
    if (it == icons_.end()) return;
    icons_.erase(it);
    // A destroyed window can no longer be removed from the save-set, so that step is skipped.
    if (!destroyed) XRemoveFromSaveSet(dpy_, icon);
    layout();
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", icon);
    say(std::string("undocked ") + id);
}

void TrayHost::handle(XEvent& event) {
    switch (event.type) {
    case ClientMessage:
        if (event.xclient.message_type == opcode_ && event.xclient.data.l[1] == kRequestDock) {
            dock(static_cast<Window>(event.xclient.data.l[2]));
        }
        break;
    case DestroyNotify:
        undock(event.xdestroywindow.window, true);
        break;
    case ReparentNotify:
        // The host's own reparent reports the host as parent and is ignored; any other parent
        // means the icon was taken away.
        if (event.xreparent.parent != host_) undock(event.xreparent.window, false);
        break;
    case PropertyNotify:
        if (event.xproperty.atom == xembedInfo_ &&
            std::find(icons_.begin(), icons_.end(), event.xproperty.window) != icons_.end()) {
            updateMapping(event.xproperty.window);
        }
        break;
    case SelectionClear:
        if (event.xselectionclear.selection == selection_) {
            say("lost the selection");
            done_ = true;
        }
        break;
    default:
        break;
    }
}

int TrayHost::run() {
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
    while (!done_) {
        // Drains every queued event first, since poll only sees data still unread on the socket.
        while (XPending(dpy_) > 0 && !done_) {
            XEvent event;
            XNextEvent(dpy_, &event);
            handle(event);
        }
        // Requests made while handling events are sent before the loop sleeps.
        XFlush(dpy_);
        if (done_) break;
        // An interrupted poll loops back; a signal's byte is then seen in the pipe.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return 1;
        if (fds[1].revents & POLLIN) break;
        if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
    }
    // Leave the icons on the root, as a tray that goes away should.
    for (Window icon : icons_) XReparentWindow(dpy_, icon, root_, 0, 0);
    XDestroyWindow(dpy_, host_);
    XSync(dpy_, False);
    return 0;
}

// Unknown arguments print the usage and return false. Values go through atoi, so non-numeric text
// becomes 0. Giving only one of --x and --y still places the host, with the other coordinate left
// at 0.
bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tray-host: %s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--argb") {
            options->argb = true;
        } else if (arg == "--size") {
            const char* v = value("--size");
            if (!v) return false;
            options->size = std::atoi(v);
            if (options->size != 16 && options->size != 24) {
                std::fprintf(stderr, "tray-host: --size must be 16 or 24\n");
                return false;
            }
        } else if (arg == "--log") {
            const char* v = value("--log");
            if (!v) return false;
            options->log = v;
        } else if (arg == "--x" || arg == "--y") {
            const char* v = value(arg.c_str());
            if (!v) return false;
            (arg == "--x" ? options->x : options->y) = std::atoi(v);
            options->placed = true;
        } else {
            std::fprintf(stderr, "usage: tray-host [--size 24|16] [--argb] [--log FILE] [--x X --y Y]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Bad options exit with 2, distinct from the 1 used for runtime failures.
    if (!ParseOptions(argc, argv, &options)) return 2;
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction action{};
    action.sa_handler = OnSignal;
    // No SA_RESTART flag is set, so a signal interrupts poll, which run treats as a retry.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "tray-host: cannot open display\n");
        return 1;
    }
    // Installed before start, so errors caused by icons that vanish mid-request only update
    // g_lastError.
    XSetErrorHandler(RecordError);
    TrayHost host(dpy, options);
    int code = host.start() ? host.run() : 1;
    XCloseDisplay(dpy);
    return code;
}
