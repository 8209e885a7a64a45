// PNG decoding through Cairo's PNG reader, from memory.
#include "display/png_image.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>

namespace display {
namespace {

// Cursor over the caller's buffer. at only grows and stays at or below size.
struct PngReader {
    const unsigned char* data;
    size_t size;
    size_t at;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    PngReader* reader = static_cast<PngReader*>(closure);
    // A read past the end fails the whole decode rather than returning short data. Because at is
    // at most size, the subtraction cannot wrap.
    if (length > reader->size - reader->at) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool DecodePng(const unsigned char* data, size_t size, IconImage& image) {
    PngReader reader{data, size, 0};
    // Cairo returns an error surface instead of null on failure, so the status check and the
    // destroy below hold on every path.
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        // Flushing makes pending drawing visible before the data is read directly.
        cairo_surface_flush(surface);
        int width = cairo_image_surface_get_width(surface);
        int height = cairo_image_surface_get_height(surface);
        int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        image.width = width;
        image.height = height;
        image.argb.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            // Rows may be padded, so each row starts at its own stride offset rather than at y
            // times width.
            const uint32_t* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                // Cairo keeps premultiplied ARGB; icons are handed on unpremultiplied.
                uint32_t p = row[x];
                uint32_t a = p >> 24;
                uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (a != 0 && a != 255) {
                    // Rounded division undoes premultiplication. For example, a=128 and r=64 give
                    // (16320+64)/128 = 128. Alpha 0 keeps the zero channels, and alpha 255 needs
                    // no change.
                    r = (r * 255 + a / 2) / a;
                    g = (g * 255 + a / 2) / a;
                    b = (b * 255 + a / 2) / a;
                }
                image.argb[static_cast<size_t>(y) * width + x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    }
    // The surface is freed even after a failed decode.
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace display
