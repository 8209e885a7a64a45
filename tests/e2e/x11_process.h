// Helpers of the C++ end-to-end tests on the X server: xdotool and window queries,
// PNG screenshots. The server and tray host come from the test command.
#pragma once

// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace e2e {

// Window ids matching xdotool search criteria.
inline std::vector<unsigned long> Search(const std::string& criteria) {
    std::vector<unsigned long> ids;
    for (const std::string& line : Lines(Shell("xdotool search " + criteria + " 2>/dev/null"))) ids.push_back(std::stoul(line));
    return ids;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool exists = false;
};

inline Geometry WindowGeometry(unsigned long window) {
    Geometry g;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return g;
    XWindowAttributes attrs;
    XSync(dpy, False);
    auto old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (XGetWindowAttributes(dpy, window, &attrs)) {
        Window child;
        XTranslateCoordinates(dpy, window, attrs.root, 0, 0, &g.x, &g.y, &child);
        g.width = attrs.width;
        g.height = attrs.height;
        g.viewable = attrs.map_state == IsViewable;
        g.exists = true;
    }
    XSync(dpy, False);
    XSetErrorHandler(old);
    XCloseDisplay(dpy);
    return g;
}

// True when a compositing manager blends translucent windows with what lies below.
inline bool CompositorRunning() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    bool running = XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != None;
    XCloseDisplay(dpy);
    return running;
}

inline bool TrayRunning() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
    bool running = XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != None;
    XCloseDisplay(dpy);
    return running;
}

// A PNG read back as 0xAARRGGBB pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline bool LoadPng(const std::string& path, Picture* picture) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_surface_flush(surface);
        picture->width = cairo_image_surface_get_width(surface);
        picture->height = cairo_image_surface_get_height(surface);
        int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        picture->pixels.resize(static_cast<size_t>(picture->width) * picture->height);
        for (int y = 0; y < picture->height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < picture->width; ++x) picture->pixels[static_cast<size_t>(y) * picture->width + x] = row[x];
        }
    }
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace e2e
