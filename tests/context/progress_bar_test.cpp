// The progress bar record's arithmetic: clamping, percent and fill width, and the
// progress window's truncation.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include "context/progress_bar.h"

namespace {

// Each test gets its own GDI+ session and a 510 × 10 fill bitmap, both released in TearDown.
class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token_, &input, nullptr));
        fill_ = new Gdiplus::Bitmap(510, 10, PixelFormat32bppARGB);
        // The values content set-up gives the bar.
        bar_.fillImage = fill_;
        // A rangeMax equal to the bitmap's width makes fillWidth equal to the position in pixels.
        bar_.rangeMax = 510;
        bar_.rangeMin = 0;
        bar_.ceiling = 0;
        bar_.floor = 0;
        bar_.step = 1;
    }
    void TearDown() override {
        delete fill_;
        Gdiplus::GdiplusShutdown(token_);
    }

    ULONG_PTR token_ = 0;
    Gdiplus::Bitmap* fill_ = nullptr;
    ProgressBar bar_;
};

// 0.9f is slightly below 0.9, so 510 × 0.9f lands just under 459 and truncates to 458. Position
// 1000 clamps to that ceiling, and 458 × 100 / 510 = 89.8 truncates to 89.
TEST_F(ProgressBarTest, SinglePrecisionNinetyPercentWindowTruncatesTo458) {
    setProgressWindow(&bar_, 0.0f, 0.9f);
    EXPECT_EQ(458, bar_.ceiling);
    EXPECT_EQ(0, bar_.floor);
    setProgressPosition(&bar_, 1000);
    EXPECT_EQ(458, bar_.position);
    EXPECT_EQ(89, bar_.percent);
    EXPECT_EQ(458, bar_.fillWidth);
    setProgressWindow(&bar_, 0.9f, 1.0f);
    EXPECT_EQ(510, bar_.ceiling);
    EXPECT_EQ(0, bar_.floor) << "rangeMin is 0, so the floor stays 0";
}

TEST_F(ProgressBarTest, PositionsClampAndDerivePercentAndWidth) {
    // The full window gives ceiling 510. Percent is truncated, so 1 gives 0 percent but 1 pixel,
    // and 255 gives 50.
    setProgressWindow(&bar_, 0.0f, 1.0f);
    struct Case {
        const char* name;
        int32_t value;
        int32_t position;
        int32_t percent;
        int32_t fillWidth;
    } cases[] = {
        {"empty", 0, 0, 0, 0},
        {"one pixel", 1, 1, 0, 1},
        {"half", 255, 255, 50, 255},
        {"ninety percent", 459, 459, 90, 459},
        {"full", 510, 510, 100, 510},
        {"above ceiling", 600, 510, 100, 510},
        {"below floor", -5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        setProgressPosition(&bar_, c.value);
        EXPECT_EQ(c.position, bar_.position) << c.name;
        EXPECT_EQ(c.percent, bar_.percent) << c.name;
        EXPECT_EQ(c.fillWidth, bar_.fillWidth) << c.name;
    }
}

TEST_F(ProgressBarTest, InvalidWindowsChangeNothing) {
    // The 0.0 to 0.5 window sets ceiling 255, and each invalid window leaves both it and the floor
    // unchanged.
    setProgressWindow(&bar_, 0.0f, 0.5f);
    struct Case {
        const char* name;
        float low;
        float high;
    } cases[] = {{"high below low", 0.6f, 0.5f}, {"negative low", -0.1f, 0.5f}, {"high above one", 0.0f, 1.1f}};
    for (const Case& c : cases) {
        setProgressWindow(&bar_, c.low, c.high);
        EXPECT_EQ(255, bar_.ceiling) << c.name;
        EXPECT_EQ(0, bar_.floor) << c.name;
    }
}

TEST_F(ProgressBarTest, MissingFillImageLeavesTheBarEmptyWithoutCrashing) {
    // With no fill image, position and percent are still derived, but fillWidth stays 0.
    bar_.fillImage = nullptr;
    setProgressWindow(&bar_, 0.0f, 1.0f);
    setProgressPosition(&bar_, 255);
    EXPECT_EQ(255, bar_.position);
    EXPECT_EQ(50, bar_.percent);
    EXPECT_EQ(0, bar_.fillWidth);
}

}  // namespace
