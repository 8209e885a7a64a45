// Graphics objects on memory device contexts: they draw straight into the premultiplied
// ARGB pixels of the bitmap selected into the DC.
#include "gdiplus/internal.h"

#include "gdi32/dc_internal.h"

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
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.pixels),
                                                                   CAIRO_FORMAT_ARGB32, pixels.width, pixels.height,
                                                                   pixels.stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return GenericError;
    }
    gdiplus::NativeGraphics* native = gdiplus::NewGraphics(surface, nullptr);
    if (native) native->dcBitmap = pixels.bitmap;
    *graphics = native;
    cairo_surface_destroy(surface);
    return *graphics ? Ok : OutOfMemory;
}

}  // namespace Gdiplus::DllExports
