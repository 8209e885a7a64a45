// Layer-internal access to the pixels behind a device context, for gdiplus.
#pragma once

#include <windows.h>

#include <cstdint>

namespace gdi32 {

// The 32-bit premultiplied ARGB pixels (native endian, CAIRO_FORMAT_ARGB32 layout) of the
// bitmap selected into a memory DC. stride is in bytes.
struct Surface {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    HGDIOBJ bitmap = nullptr;  // the selected bitmap, which keeps the damage (damage.h)
};

// False when `dc` is not a memory DC or has no bitmap selected. The pixels stay valid
// while that bitmap stays selected and alive.
bool GetDCSurface(HDC dc, Surface* surface);

}  // namespace gdi32
