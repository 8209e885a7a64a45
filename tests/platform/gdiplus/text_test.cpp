// Fonts and text: family lookup through the substitution table, the text colour and its
// alpha, alignment, wrapping with the block centred, and clipping to the rectangle.
#include "gdiplus_fixture.h"

#include <limits>
#include <vector>

namespace gdiplus_test {
namespace {

using namespace Gdiplus::DllExports;

// Holds one canvas and one graphics context at a time. Each Draw replaces both, so Ink always
// inspects the latest drawing, and TearDown releases whatever is left before the base fixture's
// teardown.
class TextTest : public GdiplusTest {
protected:
    void TearDown() override {
        if (graphics_) GdipDeleteGraphics(graphics_);
        if (canvas_) GdipDisposeImage(canvas_);
        GdiplusTest::TearDown();
    }

    // Draws `text` the way the program's labels are drawn (12 px regular, the given
    // alignments) into `rect` on a fresh transparent width x height bitmap.
    void Draw(const WCHAR* text, ARGB color, RectF rect, StringAlignment align, StringAlignment lineAlign,
              int width = 200, int height = 60, const WCHAR* familyName = L"微软雅黑") {
        // The graphics context is released before its bitmap, the same order TearDown uses.
        if (graphics_) GdipDeleteGraphics(graphics_);
        if (canvas_) GdipDisposeImage(canvas_);
        width_ = width;
        height_ = height;
        canvas_ = NewBitmap(width, height);
        ASSERT_EQ(Ok, GdipGetImageGraphicsContext(canvas_, &graphics_));
        GpFontFamily* family = nullptr;
        // In a void helper, a failed ASSERT returns only from Draw; callers check Ink().empty()
        // where a blank canvas would mislead.
        ASSERT_EQ(Ok, GdipCreateFontFamilyFromName(familyName, nullptr, &family));
        GpFont* font = nullptr;
        ASSERT_EQ(Ok, GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font));
        GpStringFormat* format = nullptr;
        // Flags 0 and language 0 give a default format; only the two alignments are then set on
        // it.
        ASSERT_EQ(Ok, GdipCreateStringFormat(0, 0, &format));
        EXPECT_EQ(Ok, GdipSetStringFormatAlign(format, align));
        EXPECT_EQ(Ok, GdipSetStringFormatLineAlign(format, lineAlign));
        GpSolidFill* brush = nullptr;
        ASSERT_EQ(Ok, GdipCreateSolidFill(color, &brush));
        // Length -1 means the text is null-terminated.
        EXPECT_EQ(Ok, GdipDrawString(graphics_, text, -1, font, &rect, format, brush));
        // The font objects are released right after drawing; the pixels stay on canvas_ for Ink to
        // read.
        GdipDeleteFontFamily(family);
        GdipDeleteBrush(brush);
        GdipDeleteStringFormat(format);
        GdipDeleteFont(font);
    }

    // InkBox over the whole width_ x height_ canvas, which is the bounding box the alignment tests
    // measure.
    Box Ink() { return InkBox(canvas_, width_, height_); }

    GpBitmap* canvas_ = nullptr;
    GpGraphics* graphics_ = nullptr;
    // The size of the current canvas, used by Ink and by the pixel scans in the tests.
    int width_ = 0, height_ = 0;
};

// Each case gives the name asked for, the expected status, and the family name reported back (null
// when the lookup fails). Substituted names report the installed family. A lowercase exact name
// keeps the caller's spelling. A style suffix or an empty name is not found.
TEST_F(TextTest, FamilyLookup) {
    struct Case {
        const WCHAR* name;
        Status status;
        const WCHAR* installed;
    } cases[] = {
        {L"微软雅黑", Ok, L"WenQuanYi Micro Hei"},
        {L"宋体", Ok, L"WenQuanYi Micro Hei"},
        {L"WenQuanYi Micro Hei", Ok, L"WenQuanYi Micro Hei"},
        {L"wenquanyi micro hei", Ok, L"wenquanyi micro hei"},
        {L"No Such Family Anywhere", FontFamilyNotFound, nullptr},
        {L"微软雅黑 Bold", FontFamilyNotFound, nullptr},
        {L"", FontFamilyNotFound, nullptr},
    };
    // Running the table twice checks that later lookups, failed ones included, give the same
    // result as the first.
    for (int round = 0; round < 2; ++round) {  // the second round is served from the cache
        for (const Case& c : cases) {
            // A non-null sentinel, so a failing lookup is seen to null the out-pointer.
            GpFontFamily* family = reinterpret_cast<GpFontFamily*>(1);
            EXPECT_EQ(c.status, GdipCreateFontFamilyFromName(c.name, nullptr, &family)) << (const wchar_t*)c.name;
            if (!c.installed) {
                EXPECT_EQ(nullptr, family);
                continue;
            }
            WCHAR name[LF_FACESIZE] = {};
            // The reported name is compared as a whole string with the expected family.
            EXPECT_EQ(Ok, GdipGetFamilyName(family, name, 0));
            EXPECT_EQ(std::wstring(c.installed), std::wstring(name));
            GdipDeleteFontFamily(family);
        }
    }
    GpFontFamily* family = nullptr;
    // A null name is an argument error, not a lookup failure; the same holds for a null family
    // passed to GdipCreateFont.
    EXPECT_EQ(InvalidParameter, GdipCreateFontFamilyFromName(nullptr, nullptr, &family));
    GpFont* font = nullptr;
    EXPECT_EQ(InvalidParameter, GdipCreateFont(nullptr, 12.0f, FontStyleRegular, UnitPixel, &font));
}

// The brush alpha is 0xFE. Pixels fully under a stroke must carry exactly 0xFE with the brush's
// grey, and no pixel may exceed 0xFE.
TEST_F(TextTest, InkKeepsTheBrushAlpha) {
    // The progress line at 12 px, and one large glyph whose strokes cover whole pixels.
    struct Case {
        const char* name;
        const WCHAR* text;
        float size;
        // The least number of pixels at full brush alpha: one for the 12 px label, and at least
        // 100 for the 48 px glyph.
        int minimumSolid;
    } cases[] = {{"label", L"正在安装 （42%）", 12.0f, 1}, {"large glyph", L"国", 48.0f, 100}};
    for (const Case& c : cases) {
        if (graphics_) GdipDeleteGraphics(graphics_);
        if (canvas_) GdipDisposeImage(canvas_);
        width_ = 200;
        height_ = 60;
        canvas_ = NewBitmap(width_, height_);
        ASSERT_EQ(Ok, GdipGetImageGraphicsContext(canvas_, &graphics_));
        GpFontFamily* family = nullptr;
        // Statuses are not checked here. A failed lookup leaves family null, which GdipCreateFont
        // then refuses as InvalidParameter, so the ASSERT below catches it.
        GdipCreateFontFamilyFromName(L"微软雅黑", nullptr, &family);
        GpFont* font = nullptr;
        ASSERT_EQ(Ok, GdipCreateFont(family, c.size, FontStyleRegular, UnitPixel, &font));
        GpSolidFill* brush = nullptr;
        GdipCreateSolidFill(0xFE666666, &brush);
        RectF rect(4, 4, 190, 52);
        // A null format means the default layout.
        EXPECT_EQ(Ok, GdipDrawString(graphics_, c.text, -1, font, &rect, nullptr, brush)) << c.name;
        GdipDeleteFont(font);
        GdipDeleteFontFamily(family);
        GdipDeleteBrush(brush);

        int solid = 0;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                ARGB pixel = PixelAt(canvas_, x, y);
                // An alpha above 0xFE would mean the text raised alpha past the brush's own.
                ASSERT_LE(pixel >> 24, 0xFEu) << c.name << " at " << x << "," << y;
                // Edge pixels with partial coverage are skipped, so only fully covered pixels have
                // their colour checked.
                if (pixel >> 24 != 0xFE) continue;
                ++solid;
                // Premultiplied storage may round a channel by one step.
                for (int shift = 0; shift < 24; shift += 8)
                    ASSERT_NEAR(0x66, int((pixel >> shift) & 0xFF), 1) << c.name << " at " << x << "," << y;
            }
        }
        EXPECT_GE(solid, c.minimumSolid) << c.name << ": fully covered ink carries exactly alpha 254";
    }
}

// Both requested names resolve to the same installed family (see FamilyLookup), so their ink spans
// must match column for column. For the 4 characters at 12 px, the 40 to 50 column range leaves
// room for side bearings.
TEST_F(TextTest, SubstitutedFamiliesDrawTheSameText) {
    Draw(L"取消安装", 0xFFFFFFFF, RectF(0, 0, 100, 30), StringAlignmentCenter, StringAlignmentCenter, 100, 30,
         L"宋体");
    Box song = Ink();
    Draw(L"取消安装", 0xFFFFFFFF, RectF(0, 0, 100, 30), StringAlignmentCenter, StringAlignmentCenter, 100, 30,
         L"微软雅黑");
    Box yahei = Ink();
    ASSERT_FALSE(song.empty());
    EXPECT_EQ(song.left, yahei.left);
    EXPECT_EQ(song.right, yahei.right);
    // Four 12-pixel characters.
    EXPECT_GE(song.right - song.left + 1, 40);
    EXPECT_LE(song.right - song.left + 1, 50);
}

TEST_F(TextTest, HorizontalAlignment) {
    struct Case {
        const char* name;
        StringAlignment align;
    } cases[] = {{"near", StringAlignmentNear}, {"center", StringAlignmentCenter}, {"far", StringAlignmentFar}};
    // The rectangle spans x 20..180 and y 10..40; the gaps below are measured against these edges.
    const RectF rect(20, 10, 160, 30);
    for (const Case& c : cases) {
        Draw(L"最小化到托盘", 0xFFFFFFFF, rect, c.align, StringAlignmentCenter);
        Box ink = Ink();
        ASSERT_FALSE(ink.empty()) << c.name;
        // ink.right is the last inked column, so +1 makes it an exclusive edge. For example, ink
        // over 60..139 gives gaps of 40 and 40.
        int leftGap = ink.left - 20, rightGap = 180 - (ink.right + 1);
        switch (c.align) {
        case StringAlignmentNear:
            EXPECT_LE(leftGap, 2) << c.name;
            break;
        case StringAlignmentCenter:
            // Centring allows 2 px of imbalance between the two gaps.
            EXPECT_LE(std::abs(leftGap - rightGap), 2) << c.name << " gaps " << leftGap << " / " << rightGap;
            break;
        case StringAlignmentFar:
            EXPECT_LE(rightGap, 2) << c.name;
            break;
        }
        // Vertically centred in the 30-pixel rectangle.
        int topGap = ink.top - 10, bottomGap = 40 - (ink.bottom + 1);
        // The vertical check allows up to 4 px of difference between the top and bottom gaps.
        EXPECT_LE(std::abs(topGap - bottomGap), 4) << c.name << " gaps " << topGap << " / " << bottomGap;
    }
}

// A short string first gives the height of one line. The long string in a 120 px wide rectangle
// must then be taller than that, end by x 130, and sit centred in the 80 px height.
TEST_F(TextTest, LongTextWrapsAndTheBlockIsCentred) {
    const RectF rect(10, 0, 120, 80);
    Draw(L"正在安装 （100%）", 0xFFFFFFFF, RectF(10, 0, 120, 80), StringAlignmentNear, StringAlignmentCenter, 200, 80);
    Box oneLine = Ink();
    Draw(L"安装程序正在下载最新的完整安装包，请稍候片刻", 0xFFFFFFFF, rect, StringAlignmentNear,
         StringAlignmentCenter, 200, 80);
    Box block = Ink();
    ASSERT_FALSE(block.empty());
    int lineHeight = oneLine.bottom - oneLine.top + 1;
    // The block must be at least 10 px taller than a single line for the check to count as
    // wrapping.
    EXPECT_GE(block.bottom - block.top + 1, lineHeight + 10) << "more than one line";
    EXPECT_LE(block.right, 130) << "wrapped inside the rectangle's width";
    // The rectangle's top edge is 0 and its bottom edge is 80; the gaps are computed as in
    // HorizontalAlignment.
    int topGap = block.top - 0, bottomGap = 80 - (block.bottom + 1);
    EXPECT_LE(std::abs(topGap - bottomGap), 4) << "block centred: gaps " << topGap << " / " << bottomGap;
}

// The rectangle covers x 30.5..90.5 and y 20..30. Ink may therefore touch columns 30..90 and rows
// 20..29, and the partly covered column 30 is allowed.
TEST_F(TextTest, InkIsClippedToTheRectangle) {
    // Too wide for one line and too low for two: what lies outside is cut off.
    const RectF rect(30.5f, 20, 60, 10);
    Draw(L"安装程序正在下载最新的完整安装包", 0xFFFFFFFF, rect, StringAlignmentNear, StringAlignmentCenter);
    Box ink = Ink();
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 30);
    EXPECT_LE(ink.right, 90);
    EXPECT_GE(ink.top, 20);
    EXPECT_LE(ink.bottom, 29);
}

// Texts drawn again come from the layer's caches: the same text, rectangle and colour
// give the same pixels; another colour, text or rectangle is never served from them.
TEST_F(TextTest, RepeatedTextsDrawTheSameAndChangesAreNeverStale) {
    // A row-major snapshot of the whole canvas, for exact comparison.
    auto pixels = [&] {
        std::vector<ARGB> all;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) all.push_back(PixelAt(canvas_, x, y));
        return all;
    };
    const RectF rect{10.0f, 10.0f, 120.0f, 15.0f};
    Draw(L"正在安装 （42%）", 0xFF202080, rect, StringAlignmentNear, StringAlignmentCenter);
    const std::vector<ARGB> first = pixels();
    // Draw makes a fresh canvas, so the second identical call must reproduce the first pixel for
    // pixel.
    Draw(L"正在安装 （42%）", 0xFF202080, rect, StringAlignmentNear, StringAlignmentCenter);
    EXPECT_EQ(first, pixels()) << "the same text draws the same pixels";

    struct Case {
        const char* name;
        const WCHAR* text;
        ARGB color;
        RectF rect;
    } changes[] = {
        {"colour", L"正在安装 （42%）", 0xFF802020, rect},
        {"text", L"正在安装 （43%）", 0xFF202080, rect},
        {"rectangle", L"正在安装 （42%）", 0xFF202080, RectF{14.0f, 12.0f, 120.0f, 15.0f}},
    };
    // Each change differs from the first draw in exactly one input: colour, text or rectangle.
    for (const Case& c : changes) {
        Draw(c.text, c.color, c.rect, StringAlignmentNear, StringAlignmentCenter);
        EXPECT_NE(first, pixels()) << c.name;
    }
    // The original text and rectangle are drawn in the changed colour. At least one opaque pixel
    // must then have red channel 0x80, the red of 0xFF802020.
    Draw(L"正在安装 （42%）", 0xFF802020, rect, StringAlignmentNear, StringAlignmentCenter);
    bool redInk = false;
    for (ARGB pixel : pixels()) redInk = redInk || ((pixel >> 24) == 0xFF && ((pixel >> 16) & 0xFF) == 0x80);
    EXPECT_TRUE(redInk) << "the second colour's ink is its own";
}

// Empty text still succeeds and leaves the canvas blank; graphics_ from that Draw is reused for
// the argument checks below.
TEST_F(TextTest, DrawStringArguments) {
    Draw(L"", 0xFFFFFFFF, RectF(0, 0, 50, 20), StringAlignmentNear, StringAlignmentNear);
    EXPECT_TRUE(Ink().empty()) << "empty text draws nothing";
    GpFontFamily* family = nullptr;
    GdipCreateFontFamilyFromName(L"宋体", nullptr, &family);
    GpFont* font = nullptr;
    GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF000000, &brush);
    RectF rect(0, 0, 50, 20);
    EXPECT_EQ(InvalidParameter, GdipDrawString(graphics_, L"x", -1, nullptr, &rect, nullptr, brush));
    EXPECT_EQ(InvalidParameter, GdipDrawString(graphics_, L"x", -1, font, nullptr, nullptr, brush));
    // A length below -1 is refused; only -1 stands for a null-terminated string.
    EXPECT_EQ(InvalidParameter, GdipDrawString(graphics_, L"x", -2, font, &rect, nullptr, brush));
    // A NaN width makes the layout rectangle invalid; FillRectangle likewise refuses an infinite
    // coordinate.
    RectF bad(0, 0, std::numeric_limits<float>::quiet_NaN(), 20);
    EXPECT_EQ(InvalidParameter, GdipDrawString(graphics_, L"x", -1, font, &bad, nullptr, brush));
    EXPECT_EQ(InvalidParameter, GdipFillRectangle(graphics_, brush, std::numeric_limits<float>::infinity(), 0, 5, 5));
    // A counted string stops at its length; a null format means the defaults.
    EXPECT_EQ(Ok, GdipDrawString(graphics_, L"ab\xFFFF", 2, font, &rect, nullptr, brush));
    EXPECT_FALSE(Ink().empty());
    GpStringFormat* format = nullptr;
    // Vertical direction is reported as NotImplemented, and the out-pointer is left null.
    EXPECT_EQ(NotImplemented, GdipCreateStringFormat(StringFormatFlagsDirectionVertical, 0, &format));
    EXPECT_EQ(nullptr, format);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
    GdipDeleteBrush(brush);
}

}  // namespace
}  // namespace gdiplus_test
