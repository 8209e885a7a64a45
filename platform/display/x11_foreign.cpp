// The X11 driver's search for windows of other processes: by class and title, top of the
// stacking order first and through a window manager's frames, and showing or hiding them.
#include "display/x11_internal.h"

#include <X11/Xatom.h>

namespace display::x11 {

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

}  // namespace display::x11
