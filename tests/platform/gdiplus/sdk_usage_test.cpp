// The library used the way the program uses it: classes, flat calls through
// Gdiplus::DllExports, a stream over global memory, a memory DC. The part above the test
// compiles unchanged against the Windows SDK headers (mingw-w64):
//   x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -municode tests/platform/gdiplus/sdk_usage_test.cpp
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace {

// The classes keep their handle in a non-public member; the program reads it through an
// explicit instantiation, which may name any member.
struct Tag { typedef Gdiplus::GpImage* Gdiplus::Image::*Member; friend Member Get(Tag); };
// An explicit instantiation may name a private member, so this one defines the friend Get to
// return &Image::nativeImage. Tag declares Get, which lets ImageAccess find it by argument lookup
// on Tag.
template <typename T, typename T::Member M> struct Expose { friend typename T::Member Get(T) { return M; } };
template struct Expose<Tag, &Gdiplus::Image::nativeImage>;
struct ImageAccess {
    // Applies that member pointer to read the native handle of an Image or of a Bitmap derived
    // from it.
    static Gdiplus::GpImage* Native(Gdiplus::Image* image) { return image->*Get(Tag()); }
};

static Gdiplus::Image* Load(HGLOBAL block) {
    IStream* stream = NULL;
    // FALSE means the stream does not free the block, so the caller still owns it and must free
    // it.
    if (CreateStreamOnHGlobal(block, FALSE, &stream) != S_OK) return NULL;
    Gdiplus::Image* image = new Gdiplus::Image(stream);
    stream->Release();
    return image;
}

// The program's way of using the library, start to end. 0 when every step worked.
int Sample(HDC dc, HGLOBAL block) {
    using namespace Gdiplus;
    ULONG_PTR token = 0;
    GdiplusStartupInput input(NULL, FALSE, FALSE);
    // The version field is set explicitly to 1.
    input.GdiplusVersion = 1;
    if (GdiplusStartup(&token, &input, NULL) != Ok) return 1;
    Image* image = Load(block);
    Bitmap* strip = new Bitmap(300, 28, PixelFormat32bppARGB);
    GpGraphics* graphics = NULL;
    DllExports::GdipGetImageGraphicsContext(ImageAccess::Native(strip), &graphics);
    UINT width = 0, height = 0;
    DllExports::GdipGetImageWidth(ImageAccess::Native(image), &width);
    DllExports::GdipGetImageHeight(ImageAccess::Native(image), &height);
    // Stretches the image's 2 x 25 source corner to 10 x 28 at the strip's origin.
    DllExports::GdipDrawImageRectRectI(graphics, ImageAccess::Native(image), 0, 0, 10, 28, 0, 0, 2, 25, UnitPixel,
                                       NULL, NULL, NULL);
    DllExports::GdipDeleteGraphics(graphics);
    // The same variable now holds a graphics on the DC, since the strip's graphics was deleted
    // just before.
    DllExports::GdipCreateFromHDC(dc, &graphics);
    DllExports::GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    DllExports::GdipDrawImageI(graphics, ImageAccess::Native(strip), 0, 0);
    DllExports::GdipDrawImageRectI(graphics, ImageAccess::Native(image), 20, 20, (INT)width, (INT)height);
    DllExports::GdipDrawImagePointRectI(graphics, ImageAccess::Native(image), 35, 287, 0, 0, 10, 10, UnitPixel);
    GpFontFamily* family = NULL;
    // If the first family cannot be created, its handle is deleted and the second named family is
    // tried.
    if (DllExports::GdipCreateFontFamilyFromName(L"微软雅黑", NULL, &family) != Ok || !family) {
        DllExports::GdipDeleteFontFamily(family);
        DllExports::GdipCreateFontFamilyFromName(L"宋体", NULL, &family);
    }
    GpFont* font = NULL;
    DllExports::GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
    GpStringFormat* format = NULL;
    DllExports::GdipCreateStringFormat(0, 0, &format);
    DllExports::GdipSetStringFormatAlign(format, StringAlignmentCenter);
    DllExports::GdipSetStringFormatLineAlign(format, StringAlignmentCenter);
    GpSolidFill* brush = NULL;
    DllExports::GdipCreateSolidFill((ARGB)0xFE666666, &brush);
    RectF rect(230.0f, 258.0f, 120.0f, 15.0f);
    DllExports::GdipDrawString(graphics, L"text", -1, font, &rect, format, brush);
    DllExports::GdipFillRectangle(graphics, brush, 230.0f, 258.0f, 120.0f, 15.0f);
    DllExports::GdipDeleteFontFamily(family);
    DllExports::GdipDeleteBrush(brush);
    DllExports::GdipDeleteStringFormat(format);
    DllExports::GdipDeleteFont(font);
    DllExports::GdipDeleteGraphics(graphics);
    SolidBrush* solid = new SolidBrush(Color(0xFFFFFFFF));
    Color pixel;
    strip->GetPixel(0, 0, &pixel);
    Status status = image->GetLastStatus();
    delete solid;
    delete image;
    delete strip;
    GdiplusShutdown(token);
    // Returns 0 only when the image's last status is Ok and the strip's top-left pixel, drawn from
    // the image, is non-zero.
    return status == Ok && pixel.GetValue() != 0 ? 0 : 1;
}

}  // namespace

#if !defined(_WIN32)
#include <gtest/gtest.h>

#include "gdiplus_fixture.h"

// The 580 x 380 bitmap holds every draw, including the text rectangle reaching (350, 273) and the
// image at (35, 287). The test frees the global block itself, since the stream does not own it.
TEST(SdkUsage, ProgramStyleCallsWorkOnAMemoryDc) {
    std::string png = gdiplus_test::MakePng(10, 10, [](int, int) { return 0xFF2040C0u; });
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, png.size());
    memcpy(GlobalLock(block), png.data(), png.size());
    GlobalUnlock(block);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 580, 380);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(0, Sample(dc, block));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    GlobalFree(block);
}
#endif
