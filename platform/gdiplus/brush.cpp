// Solid brushes.
#include "gdiplus/internal.h"

namespace Gdiplus::DllExports {

// Returns a heap NativeBrush as the GpSolidFill handle; GdipDeleteBrush frees it.
extern "C" GpStatus WINGDIPAPI GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
    if (!brush) return InvalidParameter;
    *brush = nullptr;
    // The out-pointer is cleared before this check, so a caller who passed a non-null `brush` sees
    // null on every failure.
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    auto* native = new (std::nothrow) gdiplus::NativeBrush;
    if (!native) return OutOfMemory;
    native->color = color;
    *brush = native;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetSolidFillColor(GpSolidFill* brush, ARGB* color) {
    if (!brush || !color) return InvalidParameter;
    *color = gdiplus::ToNative(brush)->color;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipDeleteBrush(GpBrush* brush) {
    if (!brush) return InvalidParameter;
    // The handle is cast back to the NativeBrush that GdipCreateSolidFill allocated with new.
    delete static_cast<gdiplus::NativeBrush*>(brush);
    return Ok;
}

}  // namespace Gdiplus::DllExports
