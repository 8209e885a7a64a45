// Shared helpers of the GDI+ tests: a started library, fixtures made through GDI+ itself
// (bitmaps over known pixels) or written as PNG bytes here and served through a
// global-memory stream, and pixel access to bitmaps. They speak only Win32, so the tests
// build for Windows as well.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Big-endian 32-bit, as PNG writes its numbers.
inline void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

inline uint32_t Crc32(const std::string& bytes, size_t from) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void PutChunk(std::string& png, const char* type, const std::string& data) {
    PutBigEndian(png, static_cast<uint32_t>(data.size()));
    const size_t typeAt = png.size();
    png.append(type, 4);
    png.append(data);
    PutBigEndian(png, Crc32(png, typeAt));
}

// PNG bytes of a width x height RGBA image whose straight ARGB pixels `pixel` gives, the
// image data in stored (uncompressed) deflate blocks; with `dotsPerMetre`, a pHYs chunk
// declares that resolution on both axes.
inline std::string MakePng(int width, int height, const std::function<ARGB(int x, int y)>& pixel,
                           uint32_t dotsPerMetre = 0) {
    std::string png("\x89PNG\r\n\x1a\n", 8), header, raw;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    PutChunk(png, "IHDR", header);
    if (dotsPerMetre) {
        std::string phys;
        PutBigEndian(phys, dotsPerMetre);
        PutBigEndian(phys, dotsPerMetre);
        phys.push_back(1);  // unit: metre
        PutChunk(png, "pHYs", phys);
    }
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < width; ++x) {
            ARGB c = pixel(x, y);
            for (int shift : {16, 8, 0, 24}) raw.push_back(static_cast<char>((c >> shift) & 0xFF));
        }
    }
    std::string zlib("\x78\x01", 2);
    for (size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - at);
        zlib.push_back(at + length == raw.size() ? 1 : 0);
        for (uint32_t v : {uint32_t(length), uint32_t(~length & 0xFFFF)}) {
            zlib.push_back(static_cast<char>(v & 0xFF));
            zlib.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
        zlib.append(raw, at, length);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    PutBigEndian(zlib, b << 16 | a);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", "");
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

// A bitmap of the library's own holding the straight ARGB pixels `pixel` gives: made over a
// premultiplied buffer with GdipCreateBitmapFromScan0 and copied onto a fresh bitmap, so it
// does not depend on the buffer afterwards.
inline GpBitmap* BitmapOf(int width, int height, const std::function<ARGB(int x, int y)>& pixel) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ARGB c = pixel(x, y);
            uint32_t a = c >> 24;
            auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
            pixels[static_cast<size_t>(y) * width + x] =
                (a << 24) | (pre((c >> 16) & 0xFF) << 16) | (pre((c >> 8) & 0xFF) << 8) | pre(c & 0xFF);
        }
    }
    GpBitmap* over = nullptr;
    EXPECT_EQ(Ok, DllExports::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                                                        reinterpret_cast<BYTE*>(pixels.data()), &over));
    GpBitmap* bitmap = NewBitmap(width, height);
    GpGraphics* graphics = nullptr;
    EXPECT_EQ(Ok, DllExports::GdipGetImageGraphicsContext(bitmap, &graphics));
    EXPECT_EQ(Ok, DllExports::GdipDrawImageRectRectI(graphics, over, 0, 0, width, height, 0, 0, width, height,
                                                     UnitPixel, nullptr, nullptr, nullptr));
    DllExports::GdipDeleteGraphics(graphics);
    DllExports::GdipDisposeImage(over);
    return bitmap;
}

inline ARGB PixelAt(GpBitmap* bitmap, int x, int y) {
    ARGB color = 0xDEADBEEF;
    EXPECT_EQ(Ok, DllExports::GdipBitmapGetPixel(bitmap, x, y, &color)) << x << "," << y;
    return color;
}

inline std::string Hex(ARGB color) {
    char text[16];
    snprintf(text, sizeof text, "%08X", static_cast<unsigned>(color));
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
