// The X11 driver's windows: mirroring the layer's top-level windows as X windows (class,
// names, icons, hints, bounds, visibility, stacking, keeping topmost windows above others
// without a window manager), the screen and work area sizes, and reading window properties.
#include "display/x11_internal.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>

namespace display::x11 {

// Looks up the layer's window for an id. Null when the id has no window.
NativeWindow* X11Driver::find(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

// Maps an X window to the layer's window through byX_ and then windows_. Null when either map
// lacks the entry.
NativeWindow* X11Driver::findX(Window xwin) {
    auto it = byX_.find(xwin);
    return it == byX_.end() ? nullptr : find(it->second);
}

// Another top-level window was mapped or restacked: without a window manager nobody
// else keeps our topmost windows above it. Windows that are themselves "above" are
// left alone, so two such programs never fight.
void X11Driver::keepTopmostAbove(Window restacked) {
    // Restacks of our own windows or of tray windows never lead to raising.
    if (byX_.count(restacked) || findTrayX(restacked)) return;
    bool anyTopmost = false;
    // At least one shown topmost window is needed, or there is nothing to keep above the other
    // window.
    for (auto& [id, w] : windows_) anyTopmost |= w.topmost && w.visible;
    if (!anyTopmost) return;
    std::vector<long> states;
    // If the other window's _NET_WM_STATE lists _NET_WM_STATE_ABOVE, it is left on top. A state
    // that cannot be read as atoms counts as not above.
    if (readCardinals(restacked, atom("_NET_WM_STATE"), XA_ATOM, &states)) {
        Atom above = atom("_NET_WM_STATE_ABOVE");
        for (long s : states) {
            if (static_cast<Atom>(s) == above) return;
        }
    }
    // Each shown topmost window is raised in the iteration order of windows_, which therefore
    // decides how they stack among themselves.
    for (auto& [id, w] : windows_) {
        if (w.topmost && w.visible) XRaiseWindow(dpy_, w.xwin);
    }
}

// Both name properties carry the title as UTF8_STRING with format 8, so the element count is the
// byte count. An empty title writes an empty property.
void X11Driver::setNames(Window xwin, const std::wstring& title) {
    std::string utf8 = ToUtf8(title);
    Atom utf8String = atom("UTF8_STRING");
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    XChangeProperty(dpy_, xwin, atom("_NET_WM_NAME"), utf8String, 8, PropModeReplace, bytes, static_cast<int>(utf8.size()));
    XChangeProperty(dpy_, xwin, XA_WM_NAME, utf8String, 8, PropModeReplace, bytes, static_cast<int>(utf8.size()));
}

// Builds the _NET_WM_ICON layout: for each icon its width, its height, then width*height ARGB
// pixels, one long each. For example, a 16x16 icon adds 2 + 256 = 258 longs. Icons with a
// non-positive size or too few pixels are skipped. If none is usable, the property is left as it
// was.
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

// Fails for id 0, for an id already in use, or when XCreateWindow returns 0. The window is entered
// into byX_ and windows_ only after every property is set.
bool X11Driver::createWindow(WindowId id, const WindowSpec& windowSpec) {
    std::lock_guard<std::mutex> lock(mu_);
    if (id == 0 || windows_.count(id)) return false;
    NativeWindow w;
    w.id = id;
    w.topmost = windowSpec.topmost;

    XSetWindowAttributes attrs{};
    // With a background of None, X does not paint a background on expose or resize, so old
    // contents stay until redrawn.
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
    attrs.background_pixmap = None;
    attrs.border_pixel = 0;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
    // A 32-bit visual differs from the root's, so X requires a matching colormap and an explicit
    // border pixel, or XCreateWindow fails with BadMatch. That is why border_pixel is set even
    // though the border width is 0.
    if (windowSpec.layered && argbVisual_) {
        w.visual = argbVisual_;
        w.depth = 32;
        attrs.colormap = argbColormap_;
        mask |= CWColormap;
    } else {
        w.visual = DefaultVisual(dpy_, screen_);
        w.depth = DefaultDepth(dpy_, screen_);
    }
    // X rejects a zero size, so each side is at least 1. For example, a width of 0 or -5 becomes
    // 1.
    unsigned width = static_cast<unsigned>(std::max(1, windowSpec.width));
    unsigned height = static_cast<unsigned>(std::max(1, windowSpec.height));
    g_lastXError = 0;
    w.xwin = XCreateWindow(dpy_, root_, windowSpec.x, windowSpec.y, width, height, 0, w.depth, InputOutput, w.visual, mask, &attrs);
    if (!w.xwin) return false;
    w.gc = XCreateGC(dpy_, w.xwin, 0, nullptr);

    std::string cls = ToUtf8(windowSpec.className);
    // The UTF-8 class name serves as both res_name and res_class. cls outlives the XSetClassHint
    // call.
    XClassHint hint{cls.data(), cls.data()};
    XSetClassHint(dpy_, w.xwin, &hint);
    setNames(w.xwin, windowSpec.title);

    // User- and program-specified position and size ask a window manager to place the window where
    // requested rather than choosing a spot.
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

    // With WM_DELETE_WINDOW listed, a window manager's close request arrives as a ClientMessage
    // instead of the client being killed.
    Atom deleteWindow = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(dpy_, w.xwin, &deleteWindow, 1);

    // Format-32 property data is passed to Xlib as longs, so the pid is widened to long.
    long pid = getpid();
    XChangeProperty(dpy_, w.xwin, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // flags = decorations, decorations = none.
    long motif[5] = {2, 0, 0, 0, 0};
    Atom motifHints = atom("_MOTIF_WM_HINTS");
    XChangeProperty(dpy_, w.xwin, motifHints, motifHints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    // Setting _NET_WM_STATE before mapping gives the initial state. It is also the atom
    // keepTopmostAbove looks for, so other windows marked this way are left alone.
    if (windowSpec.topmost) {
        long above = static_cast<long>(atom("_NET_WM_STATE_ABOVE"));
        XChangeProperty(dpy_, w.xwin, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&above), 1);
    }
    // An owner id with no window is ignored, and no transient hint is set.
    if (windowSpec.owner) {
        if (NativeWindow* owner = find(windowSpec.owner)) XSetTransientForHint(dpy_, w.xwin, owner->xwin);
    }
    setIcons(w.xwin, windowSpec.icons);

    byX_[w.xwin] = id;
    windows_.emplace(id, std::move(w));
    settle();
    return true;
}

void X11Driver::destroyWindow(WindowId id) {
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    if (!w) return;
    // An active pointer grab on this window is released so it does not outlive the window.
    if (captured_ == id) {
        XUngrabPointer(dpy_, CurrentTime);
        captured_ = 0;
    }
    releaseImage(*w);
    XFreeGC(dpy_, w->gc);
    XDestroyWindow(dpy_, w->xwin);
    // byX_ is erased while w is still valid, before windows_.erase destroys the entry w points to.
    byX_.erase(w->xwin);
    windows_.erase(id);
    settle();
}

void X11Driver::setVisible(WindowId id, bool visible) {
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    // Does nothing when the visibility is unchanged.
    if (!w || w->visible == visible) return;
    w->visible = visible;
    if (visible) {
        XMapRaised(dpy_, w->xwin);
        // The frame is pushed on MapNotify, once the window can show it.
    } else {
        // XWithdrawWindow unmaps the window and notifies the root window, so a window manager
        // treats it as withdrawn rather than iconified.
        XWithdrawWindow(dpy_, w->xwin, screen_);
    }
    settle();
}

void X11Driver::setBounds(WindowId id, int x, int y, int width, int height) {
    std::lock_guard<std::mutex> lock(mu_);
    NativeWindow* w = find(id);
    if (!w) return;
    // The normal hints are updated along with the geometry so a window manager honours the new
    // position and size. Both sides are clamped to at least 1.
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
    // Raising an ordinary window would cover the topmost ones, so every shown topmost window is
    // raised again above it. A topmost window is raised alone.
    if (!w->topmost) {
        for (auto& [otherId, other] : windows_) {
            if (other.topmost && other.visible) XRaiseWindow(dpy_, other.xwin);
        }
    }
    settle();
}

void X11Driver::screenSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(mu_);
    Window rootReturn;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    // Falls back to the screen's size when the root geometry cannot be read.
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
    // Called before taking mu_, because screenSize locks mu_ itself and std::mutex is not
    // recursive.
    screenSize(&screenWidth, &screenHeight);
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<long> area, desktop;
    size_t index = 0;
    // Without a readable, non-negative current desktop, desktop 0 is used.
    if (readCardinals(root_, atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL, &desktop) && !desktop.empty() && desktop[0] >= 0)
        index = static_cast<size_t>(desktop[0]);
    bool ok = readCardinals(root_, atom("_NET_WORKAREA"), XA_CARDINAL, &area);
    settle();
    // _NET_WORKAREA holds x, y, width, height per desktop. For desktop 1 that is area[4..7], with
    // the width at area[6] and the height at area[7]. A short list or a non-positive size keeps
    // the screen size.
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
    // A zero-length request transfers no data, and a returned type of None means the property does
    // not exist.
    int status = XGetWindowProperty(dpy_, xwin, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
    if (data) XFree(data);
    return status == Success && type != None;
}

bool X11Driver::readCardinals(Window xwin, Atom property, Atom wantType, std::vector<long>* values) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 1024 32-bit items; any further items are ignored. Xlib returns format-32 data
    // as longs, which is why it is read through a long pointer. On failure *values is left
    // untouched.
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
    // Reads up to 4096 32-bit units (16384 bytes). Only format-8 data counts, of any type, so for
    // it items is a byte count. The result is empty on failure.
    if (XGetWindowProperty(dpy_, xwin, property, 0, 4096, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 8) {
        text.assign(reinterpret_cast<const char*>(data), items);
    }
    if (data) XFree(data);
    return text;
}

}  // namespace display::x11
