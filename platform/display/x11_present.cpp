// The X11 driver's frame presentation: the held frame of each window and the parts of it
// not shown yet, sent by shared memory (one put in flight per window) or by XPutImage.
#include "display/x11_internal.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace display::x11 {

namespace {

// Copies rows of `width` pixels from src (stride in bytes) to dst (stride in bytes).
void CopyRows(char* dst, size_t dstStride, const char* src, size_t srcStride, int width, int height) {
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * dstStride, src + static_cast<size_t>(y) * srcStride,
                    static_cast<size_t>(width) * 4);
}

}  // namespace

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

}  // namespace display::x11
