// UpdateLayeredWindow: presents a memory DC's 32-bit premultiplied pixels on a
// WS_EX_LAYERED window, optionally moving and resizing it. A layered window shows
// nothing until its first update.
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <new>
#include <vector>

#include "gdi32/damage.h"
#include "gdi32/dc_internal.h"
#include "user32/user32_internal.h"

using namespace user32;

namespace {

// Scales a premultiplied pixel by a constant alpha (0..255).
uint32_t Scale(uint32_t pixel, unsigned alpha) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        unsigned channel = (pixel >> shift) & 0xFF;
        out |= ((channel * alpha + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

namespace {
BOOL UpdateLayered(HWND hWnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc, COLORREF crKey,
                   BLENDFUNCTION* pblend, DWORD dwFlags) {
    std::shared_ptr<Window> window;
    RECT rect;
    {
        std::lock_guard<std::mutex> lock(GetState().mutex);
        window = FindLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!(window->exStyle & WS_EX_LAYERED)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        rect = window->rect;
    }
    bool alpha = (dwFlags & ULW_ALPHA) != 0;
    if ((dwFlags & ~static_cast<DWORD>(ULW_ALPHA | ULW_OPAQUE)) != 0 || (alpha && (dwFlags & ULW_OPAQUE)) ||
        (alpha && (pblend == nullptr || pblend->BlendOp != AC_SRC_OVER ||
                   (pblend->AlphaFormat & ~static_cast<BYTE>(AC_SRC_ALPHA)) != 0)) ||
        (psize != nullptr && (psize->cx <= 0 || psize->cy <= 0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int x = pptDst != nullptr ? pptDst->x : rect.left;
    int y = pptDst != nullptr ? pptDst->y : rect.top;
    int width = psize != nullptr ? psize->cx : rect.right - rect.left;
    int height = psize != nullptr ? psize->cy : rect.bottom - rect.top;

    // The pixels handed to the display: the DC's own bitmap when it can go as it is (the
    // usual case: the whole bitmap with per-pixel alpha, nothing scaled), else a copy
    // with the constant alpha or the opaque flag applied. The display copies them.
    display::Pixels pixels;
    std::vector<uint32_t> frame;
    display::Damage damage;
    bool partial = false;
    if (hdcSrc != nullptr) {
        gdi32::Surface surface;
        int sx = pptSrc != nullptr ? pptSrc->x : 0;
        int sy = pptSrc != nullptr ? pptSrc->y : 0;
        if (!gdi32::GetDCSurface(hdcSrc, &surface) || width <= 0 || height <= 0 || sx < 0 || sy < 0 ||
            sx + width > surface.width || sy + height > surface.height) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        bool perPixel = alpha && (pblend->AlphaFormat & AC_SRC_ALPHA);
        unsigned constant = alpha ? pblend->SourceConstantAlpha : 255;
        const auto* base = reinterpret_cast<const unsigned char*>(surface.pixels);
        if (perPixel && constant == 255) {
            pixels = display::Pixels{
                reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(sy) * surface.stride) + sx, width,
                height, surface.stride};
        } else {
            frame.resize(static_cast<size_t>(width) * height);
            for (int row = 0; row < height; ++row) {
                const auto* src =
                    reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(sy + row) * surface.stride) + sx;
                uint32_t* dst = &frame[static_cast<size_t>(row) * width];
                for (int col = 0; col < width; ++col) {
                    uint32_t pixel = perPixel ? src[col] : (src[col] | 0xFF000000u);
                    dst[col] = constant == 255 ? pixel : Scale(pixel, constant);
                }
            }
            pixels = display::Pixels{frame.data(), width, height, width * 4};
        }
        // Taken before the display reads the pixels, so whatever is drawn from now on is
        // damage of the next presentation.
        gdi32::DamageTake take;
        Window::LayeredSource source{surface.bitmap, 0, sx, sy, width, height,
                                     (dwFlags << 16) | (perPixel ? 0x100u : 0u) | constant};
        if (gdi32::TakeDamage(surface.bitmap, &take)) {
            source.damageSerial = take.serial;
            std::lock_guard<std::mutex> lock(GetState().mutex);
            const Window::LayeredSource& last = window->layeredSource;
            partial = take.previousSerial != 0 && last.damageSerial == take.previousSerial &&
                      last.bitmap == source.bitmap && last.x == sx && last.y == sy && last.width == width &&
                      last.height == height && last.blend == source.blend;
            window->layeredSource = source;
        }
        if (partial) {
            for (const RECT& r : take.damage.rects()) {
                damage.push_back(display::Rect{r.left - sx, r.top - sy, r.right - r.left, r.bottom - r.top});
            }
        }
    }
    if (x != rect.left || y != rect.top || width != rect.right - rect.left || height != rect.bottom - rect.top) {
        {
            std::lock_guard<std::mutex> lock(GetState().mutex);
            if (!window->alive) return FALSE;
            window->rect = RECT{x, y, x + width, y + height};
        }
        Display().setBounds(reinterpret_cast<display::WindowId>(hWnd), x, y, width, height);
    }
    if (pixels.data != nullptr)
        Display().present(reinterpret_cast<display::WindowId>(hWnd), pixels, partial ? &damage : nullptr);
    return TRUE;
}
}  // namespace

// pptDst NULL keeps the position, psize NULL keeps the size; pptSrc NULL reads from
// (0, 0) of the source. Flags: ULW_ALPHA (with pblend: AC_SRC_OVER, per-pixel alpha
// with AC_SRC_ALPHA and the constant SourceConstantAlpha) or ULW_OPAQUE. Colour keys
// are not supported. FALSE with ERROR_INVALID_WINDOW_HANDLE for no window and
// ERROR_INVALID_PARAMETER for a window that is not layered, bad flags or blend, a bad
// size, a source DC without a bitmap, or a source area outside its bitmap.
extern "C" BOOL WINAPI UpdateLayeredWindow(HWND hWnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc,
                                           POINT* pptSrc, COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags) {
    try {
        return UpdateLayered(hWnd, hdcDst, pptDst, psize, hdcSrc, pptSrc, crKey, pblend, dwFlags);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
