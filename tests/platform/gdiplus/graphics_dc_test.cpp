// Graphics objects on memory DCs: drawing lands in the premultiplied pixels of the
// bitmap selected into the DC, next to pixels written there by others.
#include "gdiplus_fixture.h"

#include <cairo.h>

#include <cstring>

#include "gdi32/dc_internal.h"

namespace gdiplus_test {
namespace {

using namespace Gdiplus::DllExports;

// Each test gets a fresh memory DC with a 40 x 20 compatible bitmap selected into it, plus the
// gdi32 surface for that DC. Tests can then draw through GDI+ and also read or write the same
// pixel memory directly through Pixel.
class GraphicsDcTest : public GdiplusTest {
protected:
    // The order matters: the library starts first, and the surface is fetched only after bitmap_
    // is selected, so surface_ describes the DC with that bitmap in it.
    void SetUp() override {
        GdiplusTest::SetUp();
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(nullptr, dc_);
        bitmap_ = CreateCompatibleBitmap(dc_, 40, 20);
        ASSERT_NE(nullptr, bitmap_);
        old_ = SelectObject(dc_, bitmap_);
        ASSERT_TRUE(gdi32::GetDCSurface(dc_, &surface_));
    }
    // This undoes SetUp in reverse: the previous object goes back into the DC before the bitmap is
    // deleted, and GDI+ shuts down last.
    void TearDown() override {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        GdiplusTest::TearDown();
    }
    // Returns a writable reference into the surface memory. Rows are surface_.stride bytes apart
    // and x counts 32-bit pixels, so with a stride of 160 bytes Pixel(3, 2) sits at byte 2*160 +
    // 12 = 332. Nothing checks bounds, so callers keep x in 0..39 and y in 0..19.
    uint32_t& Pixel(int x, int y) {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(surface_.pixels) + y * surface_.stride)[x];
    }

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    // Filled in SetUp; Pixel uses its pixels and stride.
    gdi32::Surface surface_;
};

TEST_F(GraphicsDcTest, DrawsIntoTheSelectedBitmap) {
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(Ok, GdipCreateFromHDC(dc_, &graphics));
    GpSolidFill* white = nullptr;
    GdipCreateSolidFill(0xFFFFFFFF, &white);
    EXPECT_EQ(Ok, GdipFillRectangle(graphics, white, 0, 0, 30, 20));
    // The fill spans x 0..29, so (29, 19) is its last corner, while (30, 0) is the first column
    // past it and must still hold the zero the fresh bitmap starts with.
    EXPECT_EQ(0xFFFFFFFFu, Pixel(29, 19));
    EXPECT_EQ(0u, Pixel(30, 0));

    // Someone else writes a pixel between two operations; it stays.
    Pixel(35, 5) = 0xFF00FF00;
    Status status;
    // A 2 x 2 image drawn at (36, 5) covers 36..37 x 5..6. That is beside the hand-written pixel
    // at (35, 5), not on top of it.
    GpImage* image = Decode(MakePng(2, 2, [](int, int) { return 0x80FF0000u; }), &status);
    ASSERT_EQ(Ok, status);
    EXPECT_EQ(Ok, GdipDrawImageI(graphics, image, 36, 5));
    EXPECT_EQ(0xFF00FF00u, Pixel(35, 5));
    // Over a zero pixel the result is the premultiplied source: alpha 0x80 and red 0xFF * 0x80 /
    // 255, which is about 0x80. That is why the red check allows one step either way.
    EXPECT_EQ(0x80u, Pixel(36, 5) >> 24) << "premultiplied half-transparent red over nothing";
    EXPECT_NEAR(0x80, int((Pixel(36, 5) >> 16) & 0xFF), 1);

    // The progress line: grey text at alpha 254 over the opaque white wipe.
    GpFontFamily* family = nullptr;
    GdipCreateFontFamilyFromName(L"微软雅黑", nullptr, &family);
    GpFont* font = nullptr;
    GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
    GpSolidFill* grey = nullptr;
    // With alpha 0xFE over opaque white, the blended alpha is 254 + 255 * (1 / 255) = 255, so the
    // strip must stay fully opaque.
    GdipCreateSolidFill(0xFE666666, &grey);
    RectF rect(0, 2, 30, 15);
    EXPECT_EQ(Ok, GdipDrawString(graphics, L"42%", -1, font, &rect, nullptr, grey));
    int ink = 0;
    // Every pixel in the white area must keep alpha 0xFF. A pixel counts as ink when its blue
    // falls below 0xC0, since the wipe has blue 0xFF and the grey has 0x66.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(0xFFu, Pixel(x, y) >> 24) << "stays opaque at " << x << "," << y;
            if ((Pixel(x, y) & 0xFF) < 0xC0) ++ink;
        }
    }
    EXPECT_GT(ink, 10);

    // These are released only after the graphics has made its last use of them.
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
    GdipDeleteBrush(grey);
    GdipDeleteBrush(white);
    GdipDisposeImage(image);
    EXPECT_EQ(Ok, GdipDeleteGraphics(graphics));
}

// Whole-pixel image draws and opaque fills take a shorter road than Cairo's; the pixels
// must be the very ones Cairo gives for the same draws, at the edges and off them too.
TEST_F(GraphicsDcTest, WholePixelDrawsGiveCairosPixels) {
    // Alpha is 40x + 10y cut to eight bits by the shift, so (6, 4) gives 280 and keeps 0x18. One
    // draw therefore crosses many alpha levels, including 0 at (0, 0).
    const std::string png = MakePng(7, 5, [](int x, int y) {
        return (static_cast<ARGB>(40 * x + 10 * y) << 24) | (static_cast<ARGB>(30 * x) << 16) |
               (static_cast<ARGB>(50 * y) << 8) | 0x40u;
    });
    Status status;
    GpImage* image = Decode(png, &status);
    ASSERT_EQ(Ok, status);
    // A fully opaque source, with blue 70x + y, so the opaque-image path is compared too.
    std::string opaquePng = MakePng(3, 3, [](int x, int y) { return 0xFF000000u | static_cast<ARGB>(x * 70 + y); });
    GpImage* opaque = Decode(opaquePng, &status);
    ASSERT_EQ(Ok, status);
    // Decodes the same PNG bytes into a Cairo surface through a read callback. The closure pairs
    // the bytes with a running offset, and a read past the end returns CAIRO_STATUS_READ_ERROR
    // instead of short data.
    auto surfaceOf = [](const std::string& bytes) {
        size_t offset = 0;
        auto read = [](void* closure, unsigned char* data, unsigned int length) {
            auto* state = static_cast<std::pair<const std::string*, size_t*>*>(closure);
            if (*state->second + length > state->first->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, state->first->data() + *state->second, length);
            *state->second += length;
            return CAIRO_STATUS_SUCCESS;
        };
        std::pair<const std::string*, size_t*> state{&bytes, &offset};
        return cairo_image_surface_create_from_png_stream(read, &state);
    };
    cairo_surface_t* imageSurface = surfaceOf(png);
    cairo_surface_t* opaqueSurface = surfaceOf(opaquePng);

    // The DC starts from a pattern with every alpha; the reference is a copy of it.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // Each colour channel is scaled by alpha, so no channel exceeds alpha and every pixel
            // is valid premultiplied data. For example, (10, 4) gives a = 158, red 39, green 31,
            // blue 79.
            uint32_t a = (x * 13 + y * 7) & 0xFF;
            Pixel(x, y) = (a << 24) | ((a * x / 40) << 16) | ((a * y / 20) << 8) | (a / 2);
        }
    // The copy goes row by row because the two strides may differ; mark_dirty then tells Cairo its
    // memory was written from outside.
    cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
    for (int y = 0; y < 20; ++y)
        std::memcpy(cairo_image_surface_get_data(reference) + y * cairo_image_surface_get_stride(reference), &Pixel(0, y),
                    40 * 4);
    cairo_surface_mark_dirty(reference);
    cairo_t* cr = cairo_create(reference);

    GpGraphics* graphics = nullptr;
    ASSERT_EQ(Ok, GdipCreateFromHDC(dc_, &graphics));
    // Antialiasing is on, so the shorter road must match Cairo with this mode set.
    GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    // With an image, the source part (sx, sy, w, h) is drawn unscaled at (dx, dy); with a null
    // image, a w x h rectangle at (dx, dy) is filled with color.
    struct Draw {
        GpImage* image;  // null: a fill
        cairo_surface_t* surface;
        int dx, dy, sx, sy, w, h;
        ARGB color;
    } draws[] = {
        {image, imageSurface, 2, 3, 0, 0, 7, 5, 0},
        {image, imageSurface, -3, -2, 1, 1, 6, 4, 0},   // off the top left
        {image, imageSurface, 36, 17, 0, 0, 7, 5, 0},   // off the bottom right
        {opaque, opaqueSurface, 20, 10, 0, 0, 3, 3, 0},
        {image, imageSurface, 10, 0, 5, 3, 4, 4, 0},    // the source part runs off the image
        {nullptr, nullptr, 25, 4, 0, 0, 6, 5, 0xFF336699},
        {nullptr, nullptr, -2, 15, 0, 0, 5, 9, 0xFFFFFFFF},  // off two edges
        {nullptr, nullptr, 30, 2, 0, 0, 6, 5, 0x80FF0000},   // translucent
    };
    // Every case goes to both targets in the same order, so later draws blend over earlier ones
    // the same way on each.
    for (const Draw& d : draws) {
        cairo_save(cr);
        cairo_rectangle(cr, d.dx, d.dy, d.w, d.h);
        if (d.image) {
            EXPECT_EQ(Ok, GdipDrawImageRectRectI(graphics, d.image, d.dx, d.dy, d.w, d.h, d.sx, d.sy, d.w, d.h,
                                                 UnitPixel, nullptr, nullptr, nullptr));
            // The source is clipped to the image: nothing is drawn past its edges.
            cairo_clip(cr);
            // The offset puts source pixel (sx, sy) at (dx, dy). With EXTEND_NONE and the clip,
            // for dx 10, sx 5, w 4 on the 7-wide image only source columns 5..6 exist, so
            // destination columns 12..13 stay untouched.
            cairo_set_source_surface(cr, d.surface, d.dx - d.sx, d.dy - d.sy);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
            cairo_paint(cr);
        } else {
            GpSolidFill* brush = nullptr;
            GdipCreateSolidFill(d.color, &brush);
            EXPECT_EQ(Ok, GdipFillRectangle(graphics, brush, d.dx, d.dy, d.w, d.h));
            GdipDeleteBrush(brush);
            // Cairo takes straight components from 0 to 1, so 0x80FF0000 becomes red 1.0 at alpha
            // 128/255.
            cairo_set_source_rgba(cr, ((d.color >> 16) & 0xFF) / 255.0, ((d.color >> 8) & 0xFF) / 255.0,
                                  (d.color & 0xFF) / 255.0, (d.color >> 24) / 255.0);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    // The flush makes Cairo's pending drawing visible in the data read below.
    cairo_surface_flush(reference);
    int differing = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            uint32_t want = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(reference) +
                                                        y * cairo_image_surface_get_stride(reference))[x];
            // Pixels must match exactly; only the first five mismatches are reported, but all of
            // them are counted.
            if (Pixel(x, y) != want && differing++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << ": " << Hex(Pixel(x, y)) << ", Cairo gives " << Hex(want);
        }
    EXPECT_EQ(0, differing);

    cairo_destroy(cr);
    cairo_surface_destroy(reference);
    cairo_surface_destroy(imageSurface);
    cairo_surface_destroy(opaqueSurface);
    GdipDisposeImage(image);
    GdipDisposeImage(opaque);
    EXPECT_EQ(Ok, GdipDeleteGraphics(graphics));
}

// A null DC must fail with InvalidParameter and a null output. A DC holding only its stock bitmap
// may be accepted, but if refused it must give GenericError and null.
TEST_F(GraphicsDcTest, RefusesDcsWithoutPixels) {
    // It starts non-null so the test can see the call write null.
    GpGraphics* graphics = reinterpret_cast<GpGraphics*>(1);
    EXPECT_EQ(InvalidParameter, GdipCreateFromHDC(nullptr, &graphics));
    EXPECT_EQ(nullptr, graphics);
    HDC empty = CreateCompatibleDC(nullptr);  // only the stock 1x1 bitmap selected
    Status status = GdipCreateFromHDC(empty, &graphics);
    if (status == Ok) {
        GdipDeleteGraphics(graphics);
    } else {
        EXPECT_EQ(GenericError, status);
        EXPECT_EQ(nullptr, graphics);
    }
    DeleteDC(empty);
}

}  // namespace
}  // namespace gdiplus_test
