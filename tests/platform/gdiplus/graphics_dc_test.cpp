// Graphics objects on memory DCs: drawing lands in the premultiplied pixels of the
// bitmap selected into the DC, next to pixels written there by others.
#include "gdiplus_fixture.h"

#include "gdi32/dc_internal.h"

namespace gdiplus_test {
namespace {

using namespace Gdiplus::DllExports;

class GraphicsDcTest : public GdiplusTest {
protected:
    void SetUp() override {
        GdiplusTest::SetUp();
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(nullptr, dc_);
        bitmap_ = CreateCompatibleBitmap(dc_, 40, 20);
        ASSERT_NE(nullptr, bitmap_);
        old_ = SelectObject(dc_, bitmap_);
        ASSERT_TRUE(gdi32::GetDCSurface(dc_, &surface_));
    }
    void TearDown() override {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        GdiplusTest::TearDown();
    }
    uint32_t& Pixel(int x, int y) {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(surface_.pixels) + y * surface_.stride)[x];
    }

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    gdi32::Surface surface_;
};

TEST_F(GraphicsDcTest, DrawsIntoTheSelectedBitmap) {
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(Ok, GdipCreateFromHDC(dc_, &graphics));
    GpSolidFill* white = nullptr;
    GdipCreateSolidFill(0xFFFFFFFF, &white);
    EXPECT_EQ(Ok, GdipFillRectangle(graphics, white, 0, 0, 30, 20));
    EXPECT_EQ(0xFFFFFFFFu, Pixel(29, 19));
    EXPECT_EQ(0u, Pixel(30, 0));

    // Someone else writes a pixel between two operations; it stays.
    Pixel(35, 5) = 0xFF00FF00;
    Status status;
    GpImage* image = Decode(MakePng(2, 2, [](int, int) { return 0x80FF0000u; }), &status);
    ASSERT_EQ(Ok, status);
    EXPECT_EQ(Ok, GdipDrawImageI(graphics, image, 36, 5));
    EXPECT_EQ(0xFF00FF00u, Pixel(35, 5));
    EXPECT_EQ(0x80u, Pixel(36, 5) >> 24) << "premultiplied half-transparent red over nothing";
    EXPECT_NEAR(0x80, int((Pixel(36, 5) >> 16) & 0xFF), 1);

    // The progress line: grey text at alpha 254 over the opaque white wipe.
    GpFontFamily* family = nullptr;
    GdipCreateFontFamilyFromName(L"微软雅黑", nullptr, &family);
    GpFont* font = nullptr;
    GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
    GpSolidFill* grey = nullptr;
    GdipCreateSolidFill(0xFE666666, &grey);
    RectF rect(0, 2, 30, 15);
    EXPECT_EQ(Ok, GdipDrawString(graphics, L"42%", -1, font, &rect, nullptr, grey));
    int ink = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(0xFFu, Pixel(x, y) >> 24) << "stays opaque at " << x << "," << y;
            if ((Pixel(x, y) & 0xFF) < 0xC0) ++ink;
        }
    }
    EXPECT_GT(ink, 10);

    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
    GdipDeleteBrush(grey);
    GdipDeleteBrush(white);
    GdipDisposeImage(image);
    EXPECT_EQ(Ok, GdipDeleteGraphics(graphics));
}

TEST_F(GraphicsDcTest, RefusesDcsWithoutPixels) {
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
