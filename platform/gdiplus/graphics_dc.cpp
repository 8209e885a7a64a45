// Graphics objects on memory device contexts: they draw straight into the premultiplied
// ARGB pixels of the bitmap selected into the DC.
#include "gdiplus/internal.h"

#include <algorithm>
#include <array>

#include "gdi32/dc_internal.h"

namespace gdiplus {
namespace {

// Wrapping a DC's pixels in a Cairo surface costs more than the few draws a repaint makes
// through it, so the wrappers of the last few DCs drawn on are kept. A wrapper owns no
// pixels and keeps nothing of them: it fits any bitmap whose pixels have the same address,
// size and stride, so a bitmap freed and another made at the same place reuse it safely.
struct DCSurfaceCache {
    struct Entry {
        const void* pixels = nullptr;
        int width = 0, height = 0, stride = 0;
        cairo_surface_t* surface = nullptr;
    };
    std::mutex lock;
    std::array<Entry, 4> entries;  // most recently used first
};

DCSurfaceCache& TheDCSurfaceCache() {
    static DCSurfaceCache* cache = new DCSurfaceCache;
    return *cache;
}

// A new reference to a surface on the pixels, or null.
cairo_surface_t* SurfaceFor(const gdi32::Surface& pixels) {
    DCSurfaceCache& cache = TheDCSurfaceCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto& entries = cache.entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        DCSurfaceCache::Entry& e = entries[i];
        if (e.surface && e.pixels == pixels.pixels && e.width == pixels.width && e.height == pixels.height &&
            e.stride == pixels.stride) {
            std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i),
                        entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return cairo_surface_reference(entries[0].surface);
        }
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.pixels),
                                                                   CAIRO_FORMAT_ARGB32, pixels.width, pixels.height,
                                                                   pixels.stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    if (entries.back().surface) cairo_surface_destroy(entries.back().surface);
    std::rotate(entries.begin(), entries.end() - 1, entries.end());
    entries[0] = DCSurfaceCache::Entry{pixels.pixels, pixels.width, pixels.height, pixels.stride, surface};
    return cairo_surface_reference(surface);
}

}  // namespace

void ReleaseDCSurfaces() {
    DCSurfaceCache& cache = TheDCSurfaceCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    for (DCSurfaceCache::Entry& e : cache.entries) {
        if (e.surface) cairo_surface_destroy(e.surface);
        e = DCSurfaceCache::Entry{};
    }
}

}  // namespace gdiplus

namespace Gdiplus::DllExports {

// InvalidParameter for a null DC; GenericError for a DC without pixels of its own (not a
// memory DC, or no bitmap selected), which this library cannot draw on.
extern "C" GpStatus WINGDIPAPI GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
    if (!graphics) return InvalidParameter;
    *graphics = nullptr;
    if (!hdc) return InvalidParameter;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    gdi32::Surface pixels;
    if (!gdi32::GetDCSurface(hdc, &pixels) || !pixels.pixels || pixels.width <= 0 || pixels.height <= 0)
        return GenericError;
    cairo_surface_t* surface = gdiplus::SurfaceFor(pixels);
    if (!surface) return GenericError;
    gdiplus::NativeGraphics* native = gdiplus::NewGraphics(surface, nullptr);
    if (native) native->dcBitmap = pixels.bitmap;
    *graphics = native;
    cairo_surface_destroy(surface);
    return *graphics ? Ok : OutOfMemory;
}

}  // namespace Gdiplus::DllExports
