// Threads: each thread draws with its own graphics object; a shared image is drawn,
// drawn into and measured from several threads at once.
#include "gdiplus_fixture.h"

#include <atomic>
#include <thread>

namespace gdiplus_test {
namespace {

using namespace Gdiplus::DllExports;

class ThreadsTest : public GdiplusTest {};

// Two drawers, a writer and a measurer share one decoded 16x8 image and one target bitmap. Every
// thread counts its failures in one atomic, which is checked only after all threads have joined.
TEST_F(ThreadsTest, SharedImageAndTextFromSeveralThreads) {
    Status status;
    // Columns below 8 hold 0xFF0000FF, which the writer copies to pixel 3,3 of the target.
    GpImage* shared = Decode(MakePng(16, 8, [](int x, int) { return x < 8 ? 0xFF0000FFu : 0xFFFF0000u; }), &status);
    ASSERT_EQ(Ok, status);
    GpBitmap* sharedTarget = NewBitmap(16, 8);
    std::atomic<int> failures{0};
    constexpr int kRounds = 40;

    // Each drawer owns its canvas, graphics, font and brush; only shared and sharedTarget are
    // touched by more than one thread.
    auto drawer = [&](int index) {
        GpBitmap* canvas = NewBitmap(100, 30);
        GpGraphics* graphics = nullptr;
        GdipGetImageGraphicsContext(canvas, &graphics);
        GpFontFamily* family = nullptr;
        GpFont* font = nullptr;
        GpSolidFill* brush = nullptr;
        for (int round = 0; round < kRounds; ++round) {
            if (GdipDrawImageRectI(graphics, shared, 0, 0, 64, 16) != Ok) ++failures;
            // The shared target is drawn into here and drawn from below.
            if (GdipDrawImageI(graphics, sharedTarget, 70, 0) != Ok) ++failures;
            // Odd and even drawers ask for different names, so lookups through substitution run at
            // the same time.
            if (GdipCreateFontFamilyFromName(index % 2 ? L"宋体" : L"微软雅黑", nullptr, &family) != Ok) ++failures;
            GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
            GdipCreateSolidFill(0xFF000000, &brush);
            RectF rect(0, 16, 100, 14);
            if (GdipDrawString(graphics, L"取消安装", -1, font, &rect, nullptr, brush) != Ok) ++failures;
            GdipDeleteBrush(brush);
            GdipDeleteFont(font);
            GdipDeleteFontFamily(family);
        }
        GdipDeleteGraphics(graphics);
        GdipDisposeImage(canvas);
    };
    // The writer copies shared into sharedTarget at 0,0 on each round, so pixel 3,3 changes from
    // transparent to 0xFF0000FF.
    auto writer = [&] {
        GpGraphics* graphics = nullptr;
        GdipGetImageGraphicsContext(sharedTarget, &graphics);
        for (int round = 0; round < kRounds; ++round) {
            if (GdipDrawImageI(graphics, shared, 0, 0) != Ok) ++failures;
        }
        GdipDeleteGraphics(graphics);
    };
    auto measurer = [&] {
        for (int round = 0; round < kRounds * 10; ++round) {
            UINT width = 0;
            if (GdipGetImageWidth(shared, &width) != Ok || width != 16) ++failures;
            ARGB pixel = 0;
            if (GdipBitmapGetPixel(sharedTarget, 3, 3, &pixel) != Ok) ++failures;
            // A read while the writer runs may see the target before or after the copy, but no
            // other value.
            if (pixel != 0 && pixel != 0xFF0000FF) ++failures;
        }
    };
    std::thread threads[] = {std::thread(drawer, 0), std::thread(drawer, 1), std::thread(writer),
                             std::thread(measurer)};
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
    // Once every thread has joined, the copy must have landed.
    EXPECT_EQ(0xFF0000FFu, PixelAt(sharedTarget, 3, 3));
    GdipDisposeImage(sharedTarget);
    GdipDisposeImage(shared);
}

// The bitmap is disposed while its graphics context still exists; filling through that context and
// then deleting it must both report Ok.
TEST_F(ThreadsTest, DisposedImageLivesOnUnderItsGraphics) {
    GpBitmap* bitmap = NewBitmap(4, 4);
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(Ok, GdipGetImageGraphicsContext(bitmap, &graphics));
    EXPECT_EQ(Ok, GdipDisposeImage(bitmap));
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF112233, &brush);
    EXPECT_EQ(Ok, GdipFillRectangle(graphics, brush, 0, 0, 4, 4)) << "drawing into a disposed image is harmless";
    GdipDeleteBrush(brush);
    EXPECT_EQ(Ok, GdipDeleteGraphics(graphics));
}

}  // namespace
}  // namespace gdiplus_test
