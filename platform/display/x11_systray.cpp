// The X11 driver's notification-area icons: docking by the freedesktop system-tray
// protocol, drawing each icon at the size its tray gives it (over a neutral background
// when the tray has no ARGB visual), their clicks, and a tray that starts or is replaced.
#include "display/x11_internal.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace display::x11 {

namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXEmbedMapped = 1;
// Background under a tray icon when the tray offers no ARGB visual.
constexpr uint32_t kTrayBackground = 0xFFD6D6D6u;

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

}  // namespace

TrayIcon* X11Driver::findTrayX(Window xwin) {
    for (auto& [key, t] : trayIcons_) {
        if (t.xwin == xwin) return &t;
    }
    return nullptr;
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

}  // namespace display::x11
