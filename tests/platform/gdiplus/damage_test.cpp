// Damage tracking of drawing on memory DCs: every GDI+ call that draws on a DC adds the
// clipped rectangle it touched to the damage of the DC's bitmap, and every pixel it
// changed lies inside that damage.
#include "gdiplus_fixture.h"

#include "gdi32/damage.h"
#include "gdi32/dc_internal.h"

namespace gdiplus_test {
namespace {

using namespace Gdiplus::DllExports;

// The bitmap is 60 by 40, and every expected box below is clipped to these bounds.
constexpr int kWidth = 60, kHeight = 40;

class DamageTest : public GdiplusTest {
protected:
    // Each test starts with a 32-bit compatible bitmap selected into a memory DC, a GDI+ graphics
    // object on that DC, and the bitmap's surface, whose pixels Snapshot reads directly.
    void SetUp() override {
        GdiplusTest::SetUp();
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, kWidth, kHeight);
        old_ = SelectObject(dc_, bitmap_);
        ASSERT_TRUE(gdi32::GetDCSurface(dc_, &surface_));
        ASSERT_EQ(static_cast<HGDIOBJ>(bitmap_), surface_.bitmap);
        ASSERT_EQ(Ok, GdipCreateFromHDC(dc_, &graphics_));
        // Damage already on the bitmap is taken and thrown away, so each test sees only what its
        // own draws add.
        gdi32::DamageTake ignored;
        gdi32::TakeDamage(bitmap_, &ignored);
    }
    // TearDown works in reverse order: the graphics object goes first, and the stock bitmap is put
    // back before DeleteObject, because a selected bitmap cannot be deleted.
    void TearDown() override {
        GdipDeleteGraphics(graphics_);
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        GdiplusTest::TearDown();
    }
    // Snapshot copies the pixels row by row through the stride into a packed vector, so before and
    // after can be compared at y * kWidth + x.
    std::vector<uint32_t> Snapshot() const {
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels[static_cast<size_t>(y) * kWidth + x] =
                    reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(surface_.pixels) +
                                                      y * surface_.stride)[x];
        return pixels;
    }

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    gdi32::Surface surface_;
    GpGraphics* graphics_ = nullptr;
};

// Inside uses the same half-open test as the damage rectangles.
bool Inside(std::span<const RECT> rects, int x, int y) {
    for (const RECT& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

TEST_F(DamageTest, EachDrawingCallDamagesWhatItTouchedClippedToTheBitmap) {
    Status status;
    // The image is 20 by 20: its left half is opaque and its right half is translucent.
    GpImage* image = Decode(MakePng(20, 20, [](int x, int) { return x < 10 ? 0xFF2080C0u : 0x80FF0000u; }), &status);
    ASSERT_EQ(Ok, status);
    GpFontFamily* family = nullptr;
    GdipCreateFontFamilyFromName(L"宋体", nullptr, &family);
    GpFont* font = nullptr;
    GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFE336699, &brush);

    struct Case {
        const char* what;
        std::function<void()> draw;
        RECT expected;  // the damage's bounding box
    };
    const Case cases[] = {
        {"smoothed fill at fractional edges", [&] {
             GdipSetSmoothingMode(graphics_, SmoothingModeAntiAlias);
             GdipFillRectangle(graphics_, brush, 3.5f, 4.25f, 10.0f, 5.0f);
             GdipSetSmoothingMode(graphics_, SmoothingModeDefault);
         }, RECT{3, 4, 14, 10}},
        {"fill partly outside the bitmap", [&] { GdipFillRectangle(graphics_, brush, -5, -5, 10, 10); },
         RECT{0, 0, 5, 5}},
        {"image at a point, cut by the right and bottom edges", [&] { GdipDrawImageI(graphics_, image, 50, 30); },
         RECT{50, 30, 60, 40}},
        {"stretched part of an image", [&] {
             // The destination is 30 by 7 at (10, 10), so the box is {10, 10, 40, 17}, whatever
             // part of the source is stretched into it.
             GdipDrawImageRectRectI(graphics_, image, 10, 10, 30, 7, 5, 0, 10, 20, UnitPixel, nullptr, nullptr,
                                    nullptr);
         }, RECT{10, 10, 40, 17}},
        {"image part at a point", [&] { GdipDrawImagePointRectI(graphics_, image, 2, 30, 8, 0, 4, 6, UnitPixel); },
         RECT{2, 30, 6, 36}},
        {"text in its layout rectangle", [&] {
             // The expected box is the layout rectangle rounded outward: 5.5 plus 40 is 45.5,
             // which becomes 46.
             RectF rect(5.5f, 20, 40, 15);
             GdipDrawString(graphics_, L"42% 安装", -1, font, &rect, nullptr, brush);
         }, RECT{5, 20, 46, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> before = Snapshot();
        c.draw();
        std::vector<uint32_t> after = Snapshot();
        gdi32::DamageTake take;
        ASSERT_TRUE(gdi32::TakeDamage(bitmap_, &take));
        ASSERT_FALSE(take.damage.empty());
        // The box is seeded with the first rectangle, which exists because the damage was asserted
        // non-empty, so min and max need no sentinel.
        RECT box = take.damage.rects()[0];
        for (const RECT& r : take.damage.rects()) {
            box.left = std::min(box.left, r.left), box.top = std::min(box.top, r.top);
            box.right = std::max(box.right, r.right), box.bottom = std::max(box.bottom, r.bottom);
        }
        EXPECT_EQ(c.expected.left, box.left);
        EXPECT_EQ(c.expected.top, box.top);
        EXPECT_EQ(c.expected.right, box.right);
        EXPECT_EQ(c.expected.bottom, box.bottom);
        int changed = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (before[static_cast<size_t>(y) * kWidth + x] != after[static_cast<size_t>(y) * kWidth + x]) {
                    ++changed;
                    // Changed pixels are checked against the rectangles themselves, not against
                    // the looser bounding box.
                    EXPECT_TRUE(Inside(take.damage.rects(), x, y)) << "changed outside the damage at " << x << "," << y;
                }
        // A case that changed nothing would pass trivially, so at least one pixel must change.
        EXPECT_GT(changed, 0);
    }
    GdipDeleteBrush(brush);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
    GdipDisposeImage(image);
}

TEST_F(DamageTest, UnclippedTextDamagesItsInk) {
    GpFontFamily* family = nullptr;
    GdipCreateFontFamilyFromName(L"宋体", nullptr, &family);
    GpFont* font = nullptr;
    GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF000000, &brush);
    std::vector<uint32_t> before = Snapshot();
    // With no layout size there is no box to predict, so only the changed pixels are checked
    // against the damage.
    RectF point(8, 6, 0, 0);  // no layout size: neither wrapped nor clipped
    ASSERT_EQ(Ok, GdipDrawString(graphics_, L"否 Quorvane", -1, font, &point, nullptr, brush));
    std::vector<uint32_t> after = Snapshot();
    gdi32::DamageTake take;
    ASSERT_TRUE(gdi32::TakeDamage(bitmap_, &take));
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (before[static_cast<size_t>(y) * kWidth + x] != after[static_cast<size_t>(y) * kWidth + x]) {
                ++changed;
                EXPECT_TRUE(Inside(take.damage.rects(), x, y)) << x << "," << y;
            }
    EXPECT_GT(changed, 0);
    GdipDeleteBrush(brush);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
}

TEST_F(DamageTest, TakesChainAndClearTheDamage) {
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFFFFFFFF, &brush);
    GdipFillRectangle(graphics_, brush, 0, 0, 4, 4);
    // These two fills neither overlap nor touch, so the damage keeps them as separate rectangles.
    GdipFillRectangle(graphics_, brush, 40, 30, 4, 4);  // apart: two rectangles
    gdi32::DamageTake first, second;
    ASSERT_TRUE(gdi32::TakeDamage(bitmap_, &first));
    EXPECT_EQ(2u, first.damage.rects().size());
    ASSERT_TRUE(gdi32::TakeDamage(bitmap_, &second));
    EXPECT_TRUE(second.damage.empty()) << "nothing drawn since the first take";
    // Each take links to the one before it through previousSerial, and the serials increase.
    EXPECT_EQ(first.serial, second.previousSerial);
    EXPECT_GT(second.serial, first.serial);
    // A failed or empty draw damages nothing.
    GdipFillRectangle(graphics_, brush, 5, 5, 0, 10);
    // The second DamageTake is reused here, and it is filled again by the call.
    ASSERT_TRUE(gdi32::TakeDamage(bitmap_, &second));
    EXPECT_TRUE(second.damage.empty());
    GdipDeleteBrush(brush);
}

}  // namespace
}  // namespace gdiplus_test
