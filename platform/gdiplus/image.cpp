// Images: PNG decoding from a stream, blank bitmaps, size, format and pixel queries.
//
// Decoding is eager: the whole stream is read and decoded by Cairo's PNG reader before
// GdipLoadImageFromStream returns, so the image never refers to the stream again.
// PNG is the only codec: any other signature is UnknownImageFormat. An image whose header
// claims more than kMaxImagePixels is OutOfMemory, before anything is allocated for it.
#include "gdiplus/internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace gdiplus {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads exactly `length` bytes; false when the stream fails or ends first.
bool ReadFully(IStream* stream, unsigned char* data, unsigned int length) {
    while (length > 0) {
        ULONG got = 0;
        HRESULT hr = stream->Read(data, length, &got);
        if (FAILED(hr) || got == 0 || got > length) return false;
        data += got;
        length -= got;
    }
    return true;
}

// The signature, then the header chunk's length, type, width and height (big-endian).
constexpr size_t kPngHeadBytes = sizeof kPngSignature + 16;

// The most pixels a decoded image may have (64 MiB of ARGB). The decoder allocates the
// whole surface from the size the header claims, before it reads any pixel data, so a
// few dozen bytes could otherwise ask for gigabytes; the program's skin images are far
// smaller.
constexpr uint64_t kMaxImagePixels = 4096 * 4096;

uint32_t ReadBigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Feeds Cairo the head already consumed, then the rest of the stream; keeps what passed
// after the signature, so the chunks Cairo does not report (pHYs) can be read afterwards.
struct PngSource {
    IStream* stream;
    const unsigned char* head;
    size_t headSize;
    size_t replayed;
    std::string seen;
};

// Called from C: memory running out while keeping the bytes is a failed read, never an
// exception through the decoder.
cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) try {
    auto* source = static_cast<PngSource*>(closure);
    while (length > 0 && source->replayed < source->headSize) {
        if (source->replayed >= sizeof kPngSignature) source->seen.push_back(char(source->head[source->replayed]));
        *data++ = source->head[source->replayed++];
        --length;
    }
    if (!ReadFully(source->stream, data, length)) return CAIRO_STATUS_READ_ERROR;
    source->seen.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
} catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    return ReadBigEndian32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}

// The resolution a decoded PNG declares in its pHYs chunk, in dots per inch; false when it
// declares none in metres (no chunk, or an aspect ratio only). `chunks` starts after the
// signature.
bool PngResolution(const std::string& chunks, Gdiplus::REAL* dpiX, Gdiplus::REAL* dpiY) {
    size_t at = 0;
    while (at + 8 <= chunks.size()) {
        const uint32_t length = BigEndian32(chunks, at);
        if (length > chunks.size() - at - 8) return false;
        const std::string type = chunks.substr(at + 4, 4);
        if (type == "IDAT" || type == "IEND") return false;  // pHYs comes before the image data
        if (type == "pHYs" && length == 9 && chunks[at + 16] == 1) {
            const uint32_t perMetreX = BigEndian32(chunks, at + 8), perMetreY = BigEndian32(chunks, at + 12);
            if (perMetreX == 0 || perMetreY == 0) return false;
            *dpiX = static_cast<Gdiplus::REAL>(perMetreX * 0.0254);
            *dpiY = static_cast<Gdiplus::REAL>(perMetreY * 0.0254);
            return true;
        }
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

Status StatusOfSurface(cairo_status_t status) {
    switch (status) {
    case CAIRO_STATUS_SUCCESS:
        return Gdiplus::Ok;
    case CAIRO_STATUS_NO_MEMORY:
    case CAIRO_STATUS_INVALID_SIZE:
        return Gdiplus::OutOfMemory;
    default:
        return Gdiplus::GenericError;
    }
}

// Cairo reports every error libpng raises (damaged or truncated data) as
// CAIRO_STATUS_NO_MEMORY, so a failed decode cannot be told from a lack of memory: both
// are GenericError.
Status StatusOfDecode(cairo_status_t status) {
    return status == CAIRO_STATUS_SUCCESS ? Gdiplus::Ok : Gdiplus::GenericError;
}

// Cairo may hand back wide formats for deep PNGs; everything else draws as ARGB32.
cairo_surface_t* ToDrawableFormat(cairo_surface_t* decoded) {
    cairo_format_t format = cairo_image_surface_get_format(decoded);
    if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) return decoded;
    cairo_surface_t* converted = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(decoded), cairo_image_surface_get_height(decoded));
    cairo_t* cr = cairo_create(converted);
    cairo_set_source_surface(cr, decoded, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(decoded);
    return converted;
}

}  // namespace

NativeImage* NewImage(cairo_surface_t* surface, Gdiplus::PixelFormat format) {
    auto* image = new (std::nothrow) NativeImage;
    if (!image) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    image->surface = surface;
    image->width = cairo_image_surface_get_width(surface);
    image->height = cairo_image_surface_get_height(surface);
    image->format = format;
    return image;
}

void RetainImage(NativeImage* image) { image->references.fetch_add(1, std::memory_order_relaxed); }

void ReleaseImage(NativeImage* image) {
    if (image->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (image->pixman) pixman_image_unref(image->pixman);
    cairo_surface_destroy(image->surface);
    delete image;
}

}  // namespace gdiplus

namespace Gdiplus::DllExports {

using gdiplus::NativeImage;
using gdiplus::ToNative;

extern "C" GpStatus WINGDIPAPI GdipLoadImageFromStream(IStream* stream, GpImage** image) {
    if (!image) return InvalidParameter;
    *image = nullptr;
    if (!stream) return InvalidParameter;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    unsigned char head[gdiplus::kPngHeadBytes];
    if (!gdiplus::ReadFully(stream, head, sizeof gdiplus::kPngSignature) ||
        std::memcmp(head, gdiplus::kPngSignature, sizeof gdiplus::kPngSignature) != 0)
        return UnknownImageFormat;
    // The size is judged before the decoder allocates for it; whatever else is wrong with
    // the header, the decoder finds.
    if (!gdiplus::ReadFully(stream, head + sizeof gdiplus::kPngSignature,
                            sizeof head - sizeof gdiplus::kPngSignature))
        return GenericError;
    const unsigned char* header = head + sizeof gdiplus::kPngSignature;
    if (std::memcmp(header + 4, "IHDR", 4) == 0 &&
        uint64_t{gdiplus::ReadBigEndian32(header + 8)} * gdiplus::ReadBigEndian32(header + 12) >
            gdiplus::kMaxImagePixels)
        return OutOfMemory;

    gdiplus::PngSource source{stream, head, sizeof head, 0, {}};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(gdiplus::ReadPng, &source);
    Status status = gdiplus::StatusOfDecode(cairo_surface_status(decoded));
    if (status != Ok) {
        cairo_surface_destroy(decoded);
        return status;
    }
    decoded = gdiplus::ToDrawableFormat(decoded);
    status = gdiplus::StatusOfSurface(cairo_surface_status(decoded));
    if (status != Ok) {
        cairo_surface_destroy(decoded);
        return status;
    }
    PixelFormat format =
        cairo_image_surface_get_format(decoded) == CAIRO_FORMAT_RGB24 ? PixelFormat24bppRGB : PixelFormat32bppARGB;
    NativeImage* native = gdiplus::NewImage(decoded, format);
    if (!native) return OutOfMemory;
    gdiplus::PngResolution(source.seen, &native->dpiX, &native->dpiY);
    *image = native;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                                         BYTE* scan0, GpBitmap** bitmap) {
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    if (width <= 0 || height <= 0) return InvalidParameter;
    if (!gdiplus::IsStarted()) return GdiplusNotInitialized;
    cairo_format_t cairoFormat;
    switch (format) {
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
        cairoFormat = CAIRO_FORMAT_ARGB32;
        break;
    case PixelFormat32bppRGB:
        cairoFormat = CAIRO_FORMAT_RGB24;
        break;
    default:
        return NotImplemented;
    }
    cairo_surface_t* surface;
    if (scan0) {
        // The caller's pixels, drawn and read in place: premultiplied (or opaque) top-down
        // rows, which is how they lie in memory here too. Straight ARGB would need a copy
        // that no longer followed the caller's buffer, and a bottom-up (negative) stride a
        // flipped view: neither is part of this library.
        if (format == PixelFormat32bppARGB || stride < 0) return NotImplemented;
        if (stride % 4 != 0 || stride / 4 < width) return InvalidParameter;
        surface = cairo_image_surface_create_for_data(scan0, cairoFormat, width, height, stride);
    } else {
        // Only the library's own pixels have the library's stride.
        if (stride != 0) return NotImplemented;
        surface = cairo_image_surface_create(cairoFormat, width, height);
    }
    Status status = gdiplus::StatusOfSurface(cairo_surface_status(surface));
    if (status != Ok) {
        cairo_surface_destroy(surface);
        return status;
    }
    NativeImage* native = gdiplus::NewImage(surface, format);
    if (!native) return OutOfMemory;
    *bitmap = native;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipDisposeImage(GpImage* image) {
    if (!image) return InvalidParameter;
    gdiplus::ReleaseImage(ToNative(image));
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetImageWidth(GpImage* image, UINT* width) {
    if (!image || !width) return InvalidParameter;
    *width = static_cast<UINT>(ToNative(image)->width);
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetImageHeight(GpImage* image, UINT* height) {
    if (!image || !height) return InvalidParameter;
    *height = static_cast<UINT>(ToNative(image)->height);
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
    if (!image || !format) return InvalidParameter;
    *format = ToNative(image)->format;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipBitmapLockBits(GpBitmap* bitmap, GDIPCONST GpRect* rect, UINT flags,
                                                  PixelFormat format, BitmapData* lockedBitmapData) {
    if (!bitmap || !lockedBitmapData) return InvalidParameter;
    NativeImage* image = ToNative(bitmap);
    const Rect area = rect ? *rect : Rect(0, 0, image->width, image->height);
    if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 || area.Width > image->width - area.X ||
        area.Height > image->height - area.Y)
        return InvalidParameter;
    if (!(flags & (ImageLockModeRead | ImageLockModeWrite))) return InvalidParameter;
    if (flags & ImageLockModeUserInputBuf) return NotImplemented;
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB) return NotImplemented;
    if (image->locked) return WrongState;
    std::lock_guard<std::mutex> guard(image->pixels);
    cairo_surface_flush(image->surface);
    const bool opaque = cairo_image_surface_get_format(image->surface) == CAIRO_FORMAT_RGB24;
    const unsigned char* data = cairo_image_surface_get_data(image->surface);
    const int stride = cairo_image_surface_get_stride(image->surface);
    image->lockBuffer.assign(static_cast<size_t>(area.Width) * area.Height, 0);
    for (int y = 0; y < area.Height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(area.Y + y) * stride);
        uint32_t* out = image->lockBuffer.data() + static_cast<size_t>(y) * area.Width;
        for (int x = 0; x < area.Width; ++x) {
            uint32_t pixel = row[area.X + x];
            if (opaque) pixel |= 0xFF000000u;
            if (format == PixelFormat32bppARGB) {
                const uint32_t alpha = pixel >> 24;
                auto straight = [alpha](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + alpha / 2) / alpha); };
                pixel = alpha == 0 ? 0
                                   : (alpha << 24) | (straight((pixel >> 16) & 0xFF) << 16) |
                                         (straight((pixel >> 8) & 0xFF) << 8) | straight(pixel & 0xFF);
            }
            out[x] = pixel;
        }
    }
    image->locked = true;
    image->lockRect = area;
    image->lockFlags = flags;
    image->lockFormat = format;
    lockedBitmapData->Width = static_cast<UINT>(area.Width);
    lockedBitmapData->Height = static_cast<UINT>(area.Height);
    lockedBitmapData->Stride = area.Width * 4;
    lockedBitmapData->PixelFormat = format;
    lockedBitmapData->Scan0 = image->lockBuffer.data();
    lockedBitmapData->Reserved = 0;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData) {
    if (!bitmap || !lockedBitmapData) return InvalidParameter;
    NativeImage* image = ToNative(bitmap);
    if (!image->locked) return WrongState;
    if (image->lockFlags & ImageLockModeWrite) {
        std::lock_guard<std::mutex> guard(image->pixels);
        cairo_surface_flush(image->surface);
        const bool opaque = cairo_image_surface_get_format(image->surface) == CAIRO_FORMAT_RGB24;
        unsigned char* data = cairo_image_surface_get_data(image->surface);
        const int stride = cairo_image_surface_get_stride(image->surface);
        const Rect& area = image->lockRect;
        for (int y = 0; y < area.Height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(area.Y + y) * stride);
            const uint32_t* in = image->lockBuffer.data() + static_cast<size_t>(y) * area.Width;
            for (int x = 0; x < area.Width; ++x) {
                uint32_t pixel = in[x];
                const uint32_t alpha = pixel >> 24;
                if (image->lockFormat == PixelFormat32bppARGB) {
                    auto pre = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
                    pixel = (alpha << 24) | (pre((pixel >> 16) & 0xFF) << 16) | (pre((pixel >> 8) & 0xFF) << 8) |
                            pre(pixel & 0xFF);
                }
                row[area.X + x] = opaque ? (pixel | 0xFF000000u) : pixel;
            }
        }
        cairo_surface_mark_dirty(image->surface);
    }
    image->locked = false;
    image->lockBuffer.clear();
    image->lockBuffer.shrink_to_fit();
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi) {
    if (!bitmap || !(xdpi > 0) || !(ydpi > 0) || !std::isfinite(xdpi) || !std::isfinite(ydpi))
        return InvalidParameter;
    NativeImage* image = ToNative(bitmap);
    image->dpiX = xdpi;
    image->dpiY = ydpi;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution) {
    if (!image || !resolution) return InvalidParameter;
    *resolution = ToNative(image)->dpiX;
    return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetImageVerticalResolution(GpImage* image, REAL* resolution) {
    if (!image || !resolution) return InvalidParameter;
    *resolution = ToNative(image)->dpiY;
    return Ok;
}

// The pixel as straight (not premultiplied) ARGB.
extern "C" GpStatus WINGDIPAPI GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
    if (!bitmap || !color) return InvalidParameter;
    NativeImage* image = ToNative(bitmap);
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return InvalidParameter;
    std::lock_guard<std::mutex> guard(image->pixels);
    cairo_surface_flush(image->surface);
    const unsigned char* row =
        cairo_image_surface_get_data(image->surface) + static_cast<size_t>(y) * cairo_image_surface_get_stride(image->surface);
    uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
    if (cairo_image_surface_get_format(image->surface) == CAIRO_FORMAT_RGB24) pixel |= 0xFF000000u;
    uint32_t alpha = pixel >> 24;
    if (alpha == 0) {
        *color = 0;
        return Ok;
    }
    auto straight = [alpha](uint32_t channel) { return std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha); };
    *color = (alpha << 24) | (straight((pixel >> 16) & 0xFF) << 16) | (straight((pixel >> 8) & 0xFF) << 8) |
             straight(pixel & 0xFF);
    return Ok;
}

}  // namespace Gdiplus::DllExports
