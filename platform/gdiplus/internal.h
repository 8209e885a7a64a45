// Internals of the GDI+ subset: the native objects behind the flat API's handles.
//
// Images are Cairo image surfaces in premultiplied ARGB32 (RGB24 for opaque decoded
// PNGs). A graphics object draws through one cairo_t on either an image's surface or the
// pixels of a memory DC. Image pixels are guarded by a mutex per image, so that one
// thread may draw an image while another draws into it or reads it; an image lives as
// long as a graphics object on it, even after it is disposed.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <cairo.h>
#include <pixman.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace gdiplus {

using Gdiplus::ARGB;
using Gdiplus::GpStatus;
using Gdiplus::Status;

// True between a successful GdiplusStartup and the GdiplusShutdown of its last token.
bool IsStarted();

struct NativeImage final : Gdiplus::GpBitmap {
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
    Gdiplus::PixelFormat format = PixelFormatUndefined;
    // Dots per inch the image declares; a bitmap made here, and a PNG without a pHYs
    // chunk, declare 96.
    Gdiplus::REAL dpiX = 96.0f;
    Gdiplus::REAL dpiY = 96.0f;
    std::mutex pixels;
    std::atomic<int> references{1};
    // A GdipBitmapLockBits in progress: the locked rectangle's pixels in the locked format.
    bool locked = false;
    Gdiplus::Rect lockRect;
    UINT lockFlags = 0;
    Gdiplus::PixelFormat lockFormat = PixelFormatUndefined;
    std::vector<uint32_t> lockBuffer;
    pixman_image_t* pixman = nullptr;  // the same pixels for direct compositing; made on first use
};

// The image behind a handle, or null.
inline NativeImage* ToNative(Gdiplus::GpImage* image) { return static_cast<NativeImage*>(image); }
// Takes ownership of `surface` (which must be ARGB32 or RGB24 and in a good state).
NativeImage* NewImage(cairo_surface_t* surface, Gdiplus::PixelFormat format);
void RetainImage(NativeImage* image);
void ReleaseImage(NativeImage* image);

struct NativeGraphics final : Gdiplus::GpGraphics {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;         // made on first use (DrawScope::cr)
    NativeImage* image = nullptr;  // retained; null for a DC
    HGDIOBJ dcBitmap = nullptr;    // for a DC: the bitmap whose damage drawing adds to
    Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeDefault;
    Gdiplus::InterpolationMode interpolation = Gdiplus::InterpolationModeDefault;
    Gdiplus::PixelOffsetMode pixelOffset = Gdiplus::PixelOffsetModeDefault;
    pixman_image_t* pixman = nullptr;  // the target's pixels for direct compositing; made on first use
    // The device's resolution: an image's own for a graphics on an image, 96 for a DC (the
    // displays of this library have no other).
    Gdiplus::REAL dpiX = 96.0f;
    Gdiplus::REAL dpiY = 96.0f;
};
inline NativeGraphics* ToNative(Gdiplus::GpGraphics* graphics) { return static_cast<NativeGraphics*>(graphics); }
// Takes a reference on `surface` and, when not null, on `image`.
NativeGraphics* NewGraphics(cairo_surface_t* surface, NativeImage* image);

// A pixman image on the pixels of a Cairo image surface (ARGB32 or RGB24), or null.
pixman_image_t* PixmanFor(cairo_surface_t* surface);

// Whole-pixel copies, composited straight with pixman: the same OVER Cairo would run,
// without building a pattern and a path for each of a repaint's draws. Draws `source`'s
// pixels [sx, sx + width) x [sy, sy + height) at (dx, dy); the target clips to its own
// bounds. Call inside a DrawScope. False (nothing drawn) when a side has no pixman image or
// the source is the target itself.
bool CompositeOver(NativeGraphics* graphics, pixman_image_t* source, cairo_surface_t* sourceSurface, int sx, int sy,
                   int dx, int dy, int width, int height);
// Fills whole pixels of an ARGB32 target with an opaque colour, clipped to its bounds.
// False (nothing drawn) for another target format.
bool FillOpaque(NativeGraphics* graphics, double x, double y, double width, double height, ARGB color);
// The same from an image, whose pixman image is made on first use (its lock held).
bool CompositeImage(NativeGraphics* graphics, NativeImage* image, int sx, int sy, int dx, int dy, int width,
                    int height);

// Locks the target's pixels (if it is an image) together with `source`'s and prepares
// the context for one drawing operation; unlocks and flushes when it goes. On a DC the
// operation names the device rectangle it may touch (touch), which becomes damage of
// the DC's bitmap when the scope ends.
class DrawScope {
public:
    DrawScope(NativeGraphics* graphics, NativeImage* source);
    ~DrawScope();
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;

    // Adds the device-space rectangle [x0, x1) x [y0, y1) to what this operation touched;
    // partly covered pixels count as touched.
    void touch(double x0, double y0, double x1, double y1);
    // The graphics' Cairo context, made on first use and saved for this operation (restored
    // when the scope ends); null when Cairo cannot make one. Operations that go straight to
    // pixman never ask for it.
    cairo_t* cr();

private:
    NativeGraphics* graphics_;
    bool saved_ = false;
    std::mutex* first_ = nullptr;
    std::mutex* second_ = nullptr;
    bool touched_ = false;
    double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

struct NativeBrush final : Gdiplus::GpSolidFill {
    ARGB color = 0;
};
inline const NativeBrush* ToNative(const Gdiplus::GpBrush* brush) { return static_cast<const NativeBrush*>(brush); }
// Sets `color` as the source of `cr`.
void SetSourceColor(cairo_t* cr, ARGB color);

struct NativeImageAttributes final : Gdiplus::GpImageAttributes {
    Gdiplus::WrapMode wrap = Gdiplus::WrapModeClamp;
};
inline const NativeImageAttributes* ToNative(const Gdiplus::GpImageAttributes* attributes) {
    return static_cast<const NativeImageAttributes*>(attributes);
}

struct NativeFontFamily final : Gdiplus::GpFontFamily {
    std::string name;  // installed family, UTF-8
};

struct NativeFont final : Gdiplus::GpFont {
    std::string family;  // installed family, UTF-8
    double pixelSize = 0;
    INT style = 0;
};

struct NativeStringFormat final : Gdiplus::GpStringFormat {
    INT flags = 0;
    Gdiplus::StringAlignment align = Gdiplus::StringAlignmentNear;
    Gdiplus::StringAlignment lineAlign = Gdiplus::StringAlignmentNear;
};

// UTF-8 of `length` wide characters (-1: up to the terminator); anything that is not a
// Unicode scalar value becomes U+FFFD.
std::string WideToUtf8(const WCHAR* text, INT length);
std::wstring Utf8ToWide(const std::string& text);

// Drops the text layer's font map and lookup caches (library shut down).
void ReleaseTextCaches();
// Drops the kept Cairo wrappers of DC pixels (library shut down).
void ReleaseDCSurfaces();

}  // namespace gdiplus
