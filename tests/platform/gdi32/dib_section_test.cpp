// Conformance tests of CreateDIBSection in the form the program's back buffers use: a
// top-down 32-bit DIB section, written by GDI+ through a memory DC with alpha kept.
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

BITMAPINFO TopDown32(LONG width, LONG height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

TEST(DibSection, TopDown32BitsAreZeroedRowsOfWidthTimesFour) {
    const BITMAPINFO info = TopDown32(7, 3);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    const auto* pixels = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < 7 * 3; ++i) EXPECT_EQ(pixels[i], 0u) << "pixel " << i;

    BITMAP bm = {};
    ASSERT_EQ(GetObjectW(bitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 7);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmWidthBytes, 7 * 4);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, bits);
    EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(DibSection, MissingDescriptionFails) {
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

// GDI+ drawing through a DC onto a DIB section keeps alpha: an opaque fill reads back
// opaque, a translucent one premultiplied, and untouched pixels stay transparent. This is
// why the back buffers are DIB sections.
TEST(DibSection, GdiplusThroughTheDcKeepsAlpha) {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    const BITMAPINFO info = TopDown32(4, 2);
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    using namespace Gdiplus::DllExports;
    Gdiplus::GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(dc, &graphics), Gdiplus::Ok);
    Gdiplus::GpSolidFill* white = nullptr;
    Gdiplus::GpSolidFill* halfRed = nullptr;
    GdipCreateSolidFill(0xFFFFFFFF, &white);
    GdipCreateSolidFill(0x80FF0000, &halfRed);
    EXPECT_EQ(GdipFillRectangle(graphics, white, 0, 0, 2, 1), Gdiplus::Ok);    // top row, left half
    EXPECT_EQ(GdipFillRectangle(graphics, halfRed, 0, 1, 2, 1), Gdiplus::Ok);  // bottom row, left half
    GdipDeleteBrush(white);
    GdipDeleteBrush(halfRed);
    GdipDeleteGraphics(graphics);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[2], 0u);  // untouched
    const uint32_t red = pixels[4];
    EXPECT_NEAR(static_cast<int>(red >> 24), 128, 1) << std::hex << red;
    EXPECT_NEAR(static_cast<int>((red >> 16) & 0xFF), 128, 1) << std::hex << red;  // premultiplied
    EXPECT_EQ(red & 0xFFFF, 0u) << std::hex << red;
    EXPECT_EQ(pixels[6], 0u);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    Gdiplus::GdiplusShutdown(token);
}

}  // namespace
