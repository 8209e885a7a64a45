// Shared helpers of the GDI+ tests: a started library, PNG fixtures made with Cairo and
// served through a global-memory stream, and pixel access to bitmaps.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

namespace gdiplus_test {

using namespace Gdiplus;

class GdiplusTest : public ::testing::Test {
protected:
    void SetUp() override {
        GdiplusStartupInput input;
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
    }
    void TearDown() override { GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

// PNG bytes of a width x height image whose straight ARGB pixels `pixel` gives.
inline std::string MakePng(int width, int height, const std::function<ARGB(int x, int y)>& pixel) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ARGB c = pixel(x, y);
            uint32_t a = c >> 24;
            auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
            reinterpret_cast<uint32_t*>(data + y * stride)[x] =
                (a << 24) | (pre((c >> 16) & 0xFF) << 16) | (pre((c >> 8) & 0xFF) << 8) | pre(c & 0xFF);
        }
    }
    cairo_surface_mark_dirty(surface);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* bytes, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

// A stream over a fixed global block holding `bytes`; the stream frees the block.
inline IStream* StreamOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (!bytes.empty()) memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(block, TRUE, &stream));
    return stream;
}

// Decodes `bytes`; the status of the decode goes to *status.
inline GpImage* Decode(const std::string& bytes, Status* status) {
    IStream* stream = StreamOf(bytes);
    GpImage* image = nullptr;
    *status = DllExports::GdipLoadImageFromStream(stream, &image);
    stream->Release();
    return image;
}

inline GpBitmap* NewBitmap(int width, int height) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(Ok, DllExports::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap));
    return bitmap;
}

inline ARGB PixelAt(GpBitmap* bitmap, int x, int y) {
    ARGB color = 0xDEADBEEF;
    EXPECT_EQ(Ok, DllExports::GdipBitmapGetPixel(bitmap, x, y, &color)) << x << "," << y;
    return color;
}

inline std::string Hex(ARGB color) {
    char text[16];
    snprintf(text, sizeof text, "%08X", color);
    return text;
}

// Bounding box of the pixels with any alpha; empty (right < left) when there are none.
struct Box {
    int left, top, right, bottom;  // inclusive
    bool empty() const { return right < left; }
};

inline Box InkBox(GpBitmap* bitmap, int width, int height) {
    Box box{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (PixelAt(bitmap, x, y) >> 24) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

}  // namespace gdiplus_test
