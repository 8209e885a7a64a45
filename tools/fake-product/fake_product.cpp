// fake-product: stands in for the installed product's running window in tests.
//
// Creates one top-level X window of the given class and title (WM_CLASS both parts,
// _NET_WM_NAME and WM_NAME in UTF-8), maps it unless --hidden, prints
// "ready 0x<window>" and stays until it is killed or its window is closed
// (WM_DELETE_WINDOW) or destroyed.
//
//   fake-product [--class NAME] [--title TEXT] [--hidden] [--geometry WxH+X+Y]
// Defaults: class "ZUVUFrameHostWnd", title "Tavlo阅读", 200x120+40+40.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string cls = "ZUVUFrameHostWnd";
    std::string title = "Tavlo阅读";
    bool hidden = false;
    int x = 40, y = 40;
    unsigned width = 200, height = 120;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--class" && i + 1 < argc) {
            cls = argv[++i];
        } else if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--hidden") {
            hidden = true;
        } else if (arg == "--geometry" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%ux%u%d%d", &width, &height, &x, &y) != 4 || width == 0 || height == 0) {
                std::fprintf(stderr, "fake-product: bad geometry\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: fake-product [--class NAME] [--title TEXT] [--hidden] [--geometry WxH+X+Y]\n");
            return 2;
        }
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "fake-product: cannot open display\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    Window w = XCreateSimpleWindow(dpy, root, x, y, width, height, 0, 0, 0x3060C0);
    XSelectInput(dpy, w, StructureNotifyMask);
    std::string instance = cls;
    XClassHint hint{instance.data(), cls.data()};
    XSetClassHint(dpy, w, &hint);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, bytes,
                    static_cast<int>(title.size()));
    XChangeProperty(dpy, w, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, static_cast<int>(title.size()));
    Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, w, &deleteWindow, 1);
    if (!hidden) XMapRaised(dpy, w);
    XSync(dpy, False);
    std::printf("ready 0x%lx\n", w);
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == DestroyNotify) break;
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) break;
    }
    XCloseDisplay(dpy);
    return 0;
}
