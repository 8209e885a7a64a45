// Graphics objects on images, smoothing, image drawing and rectangle fills.
//
// Images are drawn SourceOver. A source rectangle is first clipped to the image; the
// destination is clipped to the part of the destination rectangle that the remaining
// source maps to. A stretch interpolates, and near its edges it samples half a pixel
// beyond the source rectangle: what it finds there is the wrap mode's business. By default
// (WrapModeClamp) that is transparent, so a stretched piece fades at its edges, as GDI+
// does; WrapModeTileFlipXY mirrors the rectangle's own edge pixels, which keeps a flat
// piece flat right up to its borders, and WrapModeTile repeats the rectangle.
#include "gdiplus/internal.h"

#include <algorithm>
#include <cmath>

#include "gdi32/damage.h"

namespace gdiplus {

// Takes its own reference on the surface, which GdipDeleteGraphics drops with
// cairo_surface_destroy. Returns null only when the allocation fails, before any reference is
// taken.
NativeGraphics* NewGraphics(cairo_surface_t* surface, NativeImage* image) {
    auto* graphics = new (std::nothrow) NativeGraphics;
    if (!graphics) return nullptr;
    graphics->surface = cairo_surface_reference(surface);
    graphics->image = image;
    // A graphics drawing on an image retains it and copies its DPI; without an image the graphics
    // keeps the DPI that NativeGraphics starts with.
    if (image) {
        RetainImage(image);
        graphics->dpiX = image->dpiX;
        graphics->dpiY = image->dpiY;
    }
    return graphics;
}

// Fast path for an unscaled, whole-pixel draw: pixman composites straight into the target's bits.
// A false result tells the caller to fall back to Cairo: when the source and target are the same
// surface, or when either surface cannot be wrapped by PixmanFor.
bool CompositeOver(NativeGraphics* graphics, pixman_image_t* source, cairo_surface_t* sourceSurface, int sx, int sy,
                   int dx, int dy, int width, int height) {
    // An image drawn onto itself overlaps itself: left to Cairo, which copies first.
    if (sourceSurface == graphics->surface) return false;
    // The target's pixman view is made on first use and cached on the graphics; GdipDeleteGraphics
    // unrefs it.
    if (!graphics->pixman) graphics->pixman = PixmanFor(graphics->surface);
    if (!source || !graphics->pixman) return false;
    // Both flushes make pending Cairo drawing land in memory before pixman reads and writes those
    // bytes directly.
    cairo_surface_flush(sourceSurface);
    cairo_surface_flush(graphics->surface);
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, graphics->pixman, sx, sy, 0, 0, dx, dy, width,
                             height);
    // Tells Cairo the target's bytes changed behind its back, so later Cairo drawing does not use
    // stale cached data.
    cairo_surface_mark_dirty(graphics->surface);
    return true;
}

// Writes the colour straight into ARGB32 pixels with pixman_fill, which replaces pixels rather
// than blending, so it only matches SourceOver for an opaque colour on whole pixels. Returns false
// for other formats so the caller can use Cairo.
bool FillOpaque(NativeGraphics* graphics, double x, double y, double width, double height, ARGB color) {
    if (cairo_image_surface_get_format(graphics->surface) != CAIRO_FORMAT_ARGB32) return false;
    const int surfaceWidth = cairo_image_surface_get_width(graphics->surface);
    const int surfaceHeight = cairo_image_surface_get_height(graphics->surface);
    // Each edge is clamped to the surface before truncation: x = -5, width 20 on a 100-pixel-wide
    // surface gives left 0, right 15.
    const int left = static_cast<int>(std::clamp(x, 0.0, double(surfaceWidth)));
    const int top = static_cast<int>(std::clamp(y, 0.0, double(surfaceHeight)));
    const int right = static_cast<int>(std::clamp(x + width, 0.0, double(surfaceWidth)));
    const int bottom = static_cast<int>(std::clamp(y + height, 0.0, double(surfaceHeight)));
    // A rectangle wholly outside the surface counts as done: true, nothing written.
    if (right <= left || bottom <= top) return true;
    cairo_surface_flush(graphics->surface);
    unsigned char* data = cairo_image_surface_get_data(graphics->surface);
    if (!data) return false;
    // pixman_fill takes its stride in 32-bit words, hence the division by 4, and 32 as the bits
    // per pixel.
    pixman_fill(reinterpret_cast<uint32_t*>(data), cairo_image_surface_get_stride(graphics->surface) / 4, 32, left,
                top, right - left, bottom - top, color);
    cairo_surface_mark_dirty(graphics->surface);
    return true;
}

bool CompositeImage(NativeGraphics* graphics, NativeImage* image, int sx, int sy, int dx, int dy, int width,
                    int height) {
    // The image's pixman view is made on first use and cached on the image.
    if (!image->pixman) image->pixman = PixmanFor(image->surface);
    return CompositeOver(graphics, image->pixman, image->surface, sx, sy, dx, dy, width, height);
}

// Wraps the surface's own pixel memory rather than a copy, so pixman writes show up in the
// surface. Only ARGB32 and RGB24 image surfaces qualify; they map to the pixman formats with and
// without alpha. Returns null otherwise, which sends callers back to Cairo.
pixman_image_t* PixmanFor(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (!data || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) return nullptr;
    return pixman_image_create_bits(format == CAIRO_FORMAT_ARGB32 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
                                    cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                                    reinterpret_cast<uint32_t*>(data), cairo_image_surface_get_stride(surface));
}

// Holds the pixel mutexes of the target image and the source image for the scope's lifetime. With
// two distinct mutexes, std::lock takes both together, so two draws between the same images in
// opposite directions cannot deadlock.
DrawScope::DrawScope(NativeGraphics* graphics, NativeImage* source) : graphics_(graphics) {
    std::mutex* target = graphics->image ? &graphics->image->pixels : nullptr;
    std::mutex* from = source ? &source->pixels : nullptr;
    // Drawing an image onto itself would otherwise lock the same mutex twice.
    if (target == from) from = nullptr;
    if (target && from) {
        std::lock(*target, *from);
        first_ = target;
        second_ = from;
    } else if (target || from) {
        // A single mutex always sits in first_, whichever side it came from, so the destructor
        // unlocks it the same way.
        first_ = target ? target : from;
        first_->lock();
    }
    // A DC's pixels may have been written outside Cairo since the last operation.
    cairo_surface_mark_dirty(graphics->surface);
}

// The Cairo context is created lazily and kept on the graphics across scopes. The first call in
// each scope saves its state, so the destructor's restore undoes the operator, source and
// antialias set during this draw. If creation fails, the failed context is destroyed, not cached,
// and null is returned.
cairo_t* DrawScope::cr() {
    NativeGraphics* graphics = graphics_;
    if (!graphics->cr) {
        cairo_t* cr = cairo_create(graphics->surface);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr);
            return nullptr;
        }
        graphics->cr = cr;
    }
    if (!saved_) {
        cairo_save(graphics->cr);
        saved_ = true;
    }
    return graphics->cr;
}

void DrawScope::touch(double x0, double y0, double x1, double y1) {
    // The negated comparisons also reject NaN, so empty or invalid rectangles add no damage.
    if (!(x1 > x0) || !(y1 > y0)) return;
    if (!touched_) {
        left_ = x0, top_ = y0, right_ = x1, bottom_ = y1;
        touched_ = true;
        return;
    }
    // The damage box grows to the union: touching (0,0,10,10) then (5,5,20,8) leaves (0,0,20,10).
    left_ = std::min(left_, x0), top_ = std::min(top_, y0);
    right_ = std::max(right_, x1), bottom_ = std::max(bottom_, y1);
}

DrawScope::~DrawScope() {
    // Restores only if cr() saved, then flushes so the pixels are in memory for readers outside
    // Cairo.
    if (saved_) {
        cairo_restore(graphics_->cr);
        cairo_surface_flush(graphics_->surface);
    }
    // Only a graphics on a DC bitmap reports damage. The box is widened outward to whole pixels:
    // 2.5..7.2 becomes 2..8.
    if (touched_ && graphics_->dcBitmap) {
        // Clamped before converting, so a huge coordinate cannot overflow the rectangle.
        auto edge = [](double v) { return static_cast<LONG>(std::clamp(v, -1.0, 65536.0)); };
        gdi32::AddDamage(graphics_->dcBitmap, RECT{edge(std::floor(left_)), edge(std::floor(top_)),
                                                   edge(std::ceil(right_)), edge(std::ceil(bottom_))});
    }
    // Unlocks in the reverse order of locking.
    if (second_) second_->unlock();
    if (first_) first_->unlock();
}

void SetSourceColor(cairo_t* cr, ARGB color) {
    // Splits ARGB into Cairo's 0..1 channels: bits 16-23 red, 8-15 green, 0-7 blue, 24-31 alpha;
    // 0x80FF0000 becomes red at alpha 128/255.
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                          (color >> 24) / 255.0);
}

namespace {

struct Span {
    double start;
    double length;
};

// True for integral values small enough to convert to int; NaN fails the equality and infinities
// fail the magnitude test.
bool IsWhole(double v) { return v == std::floor(v) && std::fabs(v) < 1e9; }

// The Cairo extend used beyond the part's edges; every mode not listed, WrapModeClamp included,
// gets CAIRO_EXTEND_NONE, which reads as transparent.
cairo_extend_t ExtendOf(Gdiplus::WrapMode wrap) {
    switch (wrap) {
    case Gdiplus::WrapModeTile:
        return CAIRO_EXTEND_REPEAT;
    case Gdiplus::WrapModeTileFlipXY:
        return CAIRO_EXTEND_REFLECT;
    default:
        return CAIRO_EXTEND_NONE;
    }
}

// Draws the source span pair (sx, sw) x (sy, sh) of `image` into (dx, dw) x (dy, dh).
// Negative lengths mirror; zero lengths draw nothing.
Status DrawImagePart(NativeGraphics* graphics, NativeImage* image, double dx, double dy, double dw, double dh,
                     double sx, double sy, double sw, double sh, Gdiplus::WrapMode wrap = Gdiplus::WrapModeClamp) {
    // A zero source length would also divide by zero in the scale below.
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return Gdiplus::Ok;
    // The source rectangle clipped to the image.
    double left = std::max(std::min(sx, sx + sw), 0.0), right = std::min(std::max(sx, sx + sw), double(image->width));
    double top = std::max(std::min(sy, sy + sh), 0.0), bottom = std::min(std::max(sy, sy + sh), double(image->height));
    // No part of the source rectangle lies inside the image.
    if (left >= right || top >= bottom) return Gdiplus::Ok;
    // Where that part lands in the destination.
    double scaleX = dw / sw, scaleY = dh / sh;
    // Each clipped source edge is mapped through the scale: sx 0, sw 100, dx 10, dw 200 and left
    // 20 give x0 = 10 + 20 * 2 = 50. A negative scale puts x1 below x0, which the min and fabs
    // below normalise.
    double x0 = dx + (left - sx) * scaleX, x1 = dx + (right - sx) * scaleX;
    double y0 = dy + (top - sy) * scaleY, y1 = dy + (bottom - sy) * scaleY;
    double clipLeft = std::min(x0, x1), clipTop = std::min(y0, y1);
    double clipWidth = std::fabs(x1 - x0), clipHeight = std::fabs(y1 - y0);

    // The whole pixels covering the clipped source, rounded outward: left 2.5 and right 7.2 give
    // partX 2 and partWidth 6.
    int partX = static_cast<int>(std::floor(left)), partY = static_cast<int>(std::floor(top));
    int partWidth = static_cast<int>(std::ceil(right)) - partX, partHeight = static_cast<int>(std::ceil(bottom)) - partY;
    // Only an exact 1:1 scale counts as unscaled; a mirror has scale -1 and takes the scaled path.
    bool unscaled = scaleX == 1.0 && scaleY == 1.0;

    // Locks both images' pixels for the whole draw and reports damage when it goes out of scope.
    DrawScope scope(graphics, image);
    // The pixman path needs whole-pixel source edges and destination corner. When CompositeOver
    // declines, control falls through to Cairo.
    if (unscaled && IsWhole(left) && IsWhole(top) && IsWhole(right) && IsWhole(bottom) && IsWhole(clipLeft) &&
        IsWhole(clipTop) && CompositeImage(graphics, image, static_cast<int>(left), static_cast<int>(top),
                                           static_cast<int>(clipLeft), static_cast<int>(clipTop),
                                           static_cast<int>(right - left), static_cast<int>(bottom - top))) {
        scope.touch(clipLeft, clipTop, clipLeft + clipWidth, clipTop + clipHeight);
        return Gdiplus::Ok;
    }
    cairo_t* cr = scope.cr();
    if (!cr) return Gdiplus::OutOfMemory;
    cairo_surface_t* part;
    // Unscaled, the whole image is the pattern, so partX and partY are reset to keep the matrix in
    // image coordinates.
    if (unscaled) {
        part = cairo_surface_reference(image->surface);
        partX = partY = 0;
    } else {
        // Scaled, the covering pixels are copied into their own surface, so the extend mode
        // samples beyond the part's edges rather than neighbouring image pixels. SOURCE copies
        // them exactly, alpha included.
        cairo_format_t format = cairo_image_surface_get_format(image->surface);
        part = cairo_image_surface_create(format, partWidth, partHeight);
        cairo_t* copy = cairo_create(part);
        cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(copy, image->surface, -partX, -partY);
        cairo_paint(copy);
        cairo_destroy(copy);
    }
    // The pattern keeps its own reference to the surface, so the local one is dropped at once.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
    cairo_surface_destroy(part);
    // Pattern space = part pixels; maps destination (user) points back to the source.
    cairo_matrix_t matrix;
    // Maps a destination point u to u / scaleX + sx - dx / scaleX - partX. With scale 2, sx 10, dx
    // 0 and partX 10, u = 4 reads part pixel 2, which is source pixel 12.
    cairo_matrix_init(&matrix, 1.0 / scaleX, 0, 0, 1.0 / scaleY, sx - partX - dx / scaleX, sy - partY - dy / scaleY);
    cairo_pattern_set_matrix(pattern, &matrix);
    // An unscaled draw covers only pixels inside the image, so it needs no extend.
    cairo_pattern_set_extend(pattern, unscaled ? CAIRO_EXTEND_NONE : ExtendOf(wrap));
    // An unscaled draw is a pure translation, so nearest sampling copies pixels exactly. Scaled
    // draws use GOOD unless the graphics asks for nearest neighbour.
    const bool nearest = unscaled || graphics->interpolation == Gdiplus::InterpolationModeNearestNeighbor;
    cairo_pattern_set_filter(pattern, nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The fill rectangle's edges are cut hard; any edge softness comes from the pattern's filter
    // and extend.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Only the destination of the clipped source is filled, so the extend never paints beyond
    // where the image part lands.
    cairo_rectangle(cr, clipLeft, clipTop, clipWidth, clipHeight);
    cairo_fill(cr);
    scope.touch(clipLeft, clipTop, clipLeft + clipWidth, clipTop + clipHeight);
    return Gdiplus::Ok;
}

// Argument check shared by the draw entry points; the handles are checked before the started
// state.
Status CheckDraw(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image) {
    if (!graphics || !image) return Gdiplus::InvalidParameter;
    if (!IsStarted()) return Gdiplus::GdiplusNotInitialized;
    return Gdiplus::Ok;
}

}  // namespace
}  // namespace gdiplus

namespace Gdiplus::DllExports {

using gdiplus::ToNative;

// The graphics draws on the image's own surface and retains the image, so the image outlives it.
extern "C" GpStatus WINGDIPAPI GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (!graphics) return InvalidParameter;
    *graphics = nullptr;
    if (!image) return InvalidParameter;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    gdiplus::NativeImage* native = ToNative(image);
    *graphics = gdiplus::NewGraphics(native->surface, native);
    return *graphics ? Ok : OutOfMemory;
}

// Releases what NewGraphics and the draws acquired: the lazily made context, the pixman view, the
// surface reference and the image retain.
extern "C" GpStatus WINGDIPAPI GdipDeleteGraphics(GpGraphics* graphics) {
    if (!graphics) return InvalidParameter;
    gdiplus::NativeGraphics* native = ToNative(graphics);
    if (native->cr) cairo_destroy(native->cr);
    if (native->pixman) pixman_image_unref(native->pixman);
    cairo_surface_destroy(native->surface);
    if (native->image) gdiplus::ReleaseImage(native->image);
    delete native;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode smoothingMode) {
    if (!graphics) return InvalidParameter;
    // The range check uses the enum's first and last accepted values; anything in between is
    // stored as given.
    if (smoothingMode < SmoothingModeDefault || smoothingMode > SmoothingModeAntiAlias8x8) return InvalidParameter;
    // GdipFillRectangle reads this to choose Cairo's antialiasing.
    ToNative(graphics)->smoothing = smoothingMode;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* smoothingMode) {
    if (!graphics || !smoothingMode) return InvalidParameter;
    *smoothingMode = ToNative(graphics)->smoothing;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode interpolationMode) {
    if (!graphics) return InvalidParameter;
    if (interpolationMode < InterpolationModeDefault || interpolationMode > InterpolationModeHighQualityBicubic)
        return InvalidParameter;
    // DrawImagePart reads this only to pick nearest sampling for scaled draws; every other mode
    // uses Cairo's GOOD filter.
    ToNative(graphics)->interpolation = interpolationMode;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* interpolationMode) {
    if (!graphics || !interpolationMode) return InvalidParameter;
    *interpolationMode = ToNative(graphics)->interpolation;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode pixelOffsetMode) {
    if (!graphics) return InvalidParameter;
    if (pixelOffsetMode < PixelOffsetModeDefault || pixelOffsetMode > PixelOffsetModeHalf) return InvalidParameter;
    ToNative(graphics)->pixelOffset = pixelOffsetMode;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* pixelOffsetMode) {
    if (!graphics || !pixelOffsetMode) return InvalidParameter;
    *pixelOffsetMode = ToNative(graphics)->pixelOffset;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetDpiX(GpGraphics* graphics, REAL* dpi) {
    if (!graphics || !dpi) return InvalidParameter;
    *dpi = ToNative(graphics)->dpiX;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetDpiY(GpGraphics* graphics, REAL* dpi) {
    if (!graphics || !dpi) return InvalidParameter;
    *dpi = ToNative(graphics)->dpiY;
    return Ok;
}

// At the image's physical size: a 96 DPI image on a 144 DPI device is drawn 1.5 times as
// large. Callers that mean one image pixel per device pixel give the size.
extern "C" GpStatus WINGDIPAPI GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y) {
    if (Status status = gdiplus::CheckDraw(graphics, image); status != Ok) return status;
    gdiplus::NativeImage* native = ToNative(image);
    gdiplus::NativeGraphics* target = ToNative(graphics);
    // The source is the whole image, and the destination size is scaled by device DPI over image
    // DPI. An image at 72 DPI, 300 pixels wide, drawn on a 96 DPI graphics becomes 400 pixels
    // wide.
    return gdiplus::DrawImagePart(target, native, x, y, native->width * double(target->dpiX) / native->dpiX,
                                  native->height * double(target->dpiY) / native->dpiY, 0, 0, native->width,
                                  native->height);
}

extern "C" GpStatus WINGDIPAPI GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                                                  INT height) {
    if (Status status = gdiplus::CheckDraw(graphics, image); status != Ok) return status;
    gdiplus::NativeImage* native = ToNative(image);
    // The whole image is stretched to the rectangle; a negative width or height mirrors it.
    return gdiplus::DrawImagePart(ToNative(graphics), native, x, y, width, height, 0, 0, native->width,
                                  native->height);
}

extern "C" GpStatus WINGDIPAPI GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty,
                                                      INT dstwidth, INT dstheight, INT srcx, INT srcy, INT srcwidth,
                                                      INT srcheight, GpUnit srcUnit,
                                                      GDIPCONST GpImageAttributes* imageAttributes,
                                                      DrawImageAbort callback, VOID* callbackData) {
    if (Status status = gdiplus::CheckDraw(graphics, image); status != Ok) return status;
    // Other source units are not part of this library; of the attributes, only the wrap mode.
    if (srcUnit != UnitPixel) return NotImplemented;
    // The abort callback is asked once, before drawing; a true result returns Aborted with nothing
    // drawn.
    if (callback && callback(callbackData)) return Aborted;
    // Without attributes, the stretched edges fade to transparent.
    const WrapMode wrap = imageAttributes ? gdiplus::ToNative(imageAttributes)->wrap : WrapModeClamp;
    return gdiplus::DrawImagePart(ToNative(graphics), ToNative(image), dstx, dsty, dstwidth, dstheight, srcx, srcy,
                                  srcwidth, srcheight, wrap);
}

extern "C" GpStatus WINGDIPAPI GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcx,
                                                       INT srcy, INT srcwidth, INT srcheight, GpUnit srcUnit) {
    if (Status status = gdiplus::CheckDraw(graphics, image); status != Ok) return status;
    if (srcUnit != UnitPixel) return NotImplemented;
    // Like GdipDrawImageI, at the part's physical size.
    gdiplus::NativeImage* native = ToNative(image);
    gdiplus::NativeGraphics* target = ToNative(graphics);
    // The destination keeps the sign of the source size, so a negative source width still draws;
    // DrawImagePart's normalisation decides the result.
    return gdiplus::DrawImagePart(target, native, x, y, srcwidth * double(target->dpiX) / native->dpiX,
                                  srcheight * double(target->dpiY) / native->dpiY, srcx, srcy, srcwidth, srcheight);
}

extern "C" GpStatus WINGDIPAPI GdipCreateImageAttributes(GpImageAttributes** imageattr) {
    if (!imageattr) return InvalidParameter;
    *imageattr = new (std::nothrow) gdiplus::NativeImageAttributes;
    return *imageattr ? Ok : OutOfMemory;
}

// `argb` (the colour beyond the edges) and `clamp` only matter for the clamp mode, whose
// colour here is always transparent; the flips of one axis alone are not part of this
// library.
extern "C" GpStatus WINGDIPAPI GdipSetImageAttributesWrapMode(GpImageAttributes* imageAttr, WrapMode wrap, ARGB argb,
                                                              BOOL clamp) {
    if (!imageAttr) return InvalidParameter;
    // The enum range is checked first, so out-of-range values give InvalidParameter before
    // unsupported ones give NotImplemented.
    if (wrap < WrapModeTile || wrap > WrapModeClamp) return InvalidParameter;
    if (wrap == WrapModeTileFlipX || wrap == WrapModeTileFlipY) return NotImplemented;
    // A clamp colour with any alpha would have to be painted beyond the edges; only a clamp colour
    // with alpha 0 is accepted.
    if (wrap == WrapModeClamp && argb >> 24) return NotImplemented;
    static_cast<gdiplus::NativeImageAttributes*>(imageAttr)->wrap = wrap;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipDisposeImageAttributes(GpImageAttributes* imageattr) {
    if (!imageattr) return InvalidParameter;
    delete static_cast<gdiplus::NativeImageAttributes*>(imageattr);
    return Ok;
}

// SourceOver like every fill; the smoothing mode decides whether fractional edges blend.
extern "C" GpStatus WINGDIPAPI GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                                                 REAL height) {
    if (!graphics || !brush) return InvalidParameter;
    // A non-finite coordinate would leave the Cairo context in an error state for good.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return InvalidParameter;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    // Zero or negative sizes draw nothing but still succeed.
    if (!(width > 0) || !(height > 0)) return Ok;
    gdiplus::NativeGraphics* native = ToNative(graphics);
    // This scope has no source image, so it locks only the target's pixels. The box is touched up
    // front, so both fill paths below report damage.
    gdiplus::DrawScope scope(native, nullptr);
    scope.touch(x, y, x + width, y + height);
    // An opaque fill of whole pixels covers them whatever the smoothing: a plain fill.
    const ARGB color = ToNative(brush)->color;
    // With alpha 0xFF, the ARGB value already equals Cairo's premultiplied pixel, so FillOpaque
    // can write it as is. If FillOpaque declines, for example on a surface that is not ARGB32, the
    // fill goes through Cairo.
    if ((color >> 24) == 0xFF && x == std::floor(x) && y == std::floor(y) && width == std::floor(width) &&
        height == std::floor(height) && gdiplus::FillOpaque(native, x, y, width, height, color))
        return Ok;
    cairo_t* cr = scope.cr();
    if (!cr) return OutOfMemory;
    // Only AntiAlias, HighQuality and AntiAlias8x8 blend fractional edges; every other mode fills
    // without antialiasing.
    bool smooth = native->smoothing == SmoothingModeAntiAlias || native->smoothing == SmoothingModeHighQuality ||
                  native->smoothing == SmoothingModeAntiAlias8x8;
    cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // The operator and antialias set here are undone by the scope's restore when it ends.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    gdiplus::SetSourceColor(cr, color);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    return Ok;
}

}  // namespace Gdiplus::DllExports
