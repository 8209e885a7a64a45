// Cost of the GDI+ calls the repaint makes every 30 ms: one label (family, font, format
// and brush created, the string drawn, all deleted again, as the program does), the
// white wipe under it, and an element's frame copied from its strip; plus building a
// nine-slice strip once at load time.
#include <windows.h>
#include <gdiplus.h>

#include <benchmark/benchmark.h>

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// Times, with the GDI+ flat API, the drawing the 30 ms repaint makes, plus one nine-slice build.
// Each benchmark creates a Library first and its Canvas objects after it, so GDI+ is started
// before any bitmap exists and, since locals are destroyed in reverse order, shut down only after
// every canvas is gone. A Canvas is a 32-bit ARGB bitmap with a Graphics bound to it, used as the
// drawing target or as a source image. DrawLabel creates and deletes its family, font, format and
// brush on every call, so each iteration pays for all of them.
struct Library {
    Library() {
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
    }
    ~Library() { GdiplusShutdown(token); }
    ULONG_PTR token = 0;
};

struct Canvas {
    Canvas(int width, int height) {
        // A stride of 0 with a null pixel pointer lets GDI+ allocate the pixels itself.
        GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap);
        GdipGetImageGraphicsContext(bitmap, &graphics);
    }
    ~Canvas() {
        GdipDeleteGraphics(graphics);
        GdipDisposeImage(bitmap);
    }
    GpBitmap* bitmap = nullptr;
    GpGraphics* graphics = nullptr;
};

void DrawLabel(GpGraphics* graphics, const WCHAR* text, ARGB color, RectF rect, StringAlignment align) {
    GpFontFamily* family = nullptr;
    GdipCreateFontFamilyFromName(L"微软雅黑", nullptr, &family);
    GpFont* font = nullptr;
    GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
    GpStringFormat* format = nullptr;
    GdipCreateStringFormat(0, 0, &format);
    GdipSetStringFormatAlign(format, align);
    GdipSetStringFormatLineAlign(format, StringAlignmentCenter);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(color, &brush);
    // A length of -1 means the string runs to its terminating null.
    GdipDrawString(graphics, text, -1, font, &rect, format, brush);
    GdipDeleteFontFamily(family);
    GdipDeleteBrush(brush);
    GdipDeleteStringFormat(format);
    GdipDeleteFont(font);
}

void BM_ProgressLine(benchmark::State& state) {
    Library library;
    Canvas canvas(580, 380);
    GpSolidFill* white = nullptr;
    GdipCreateSolidFill(0xFFFFFFFF, &white);
    for (auto _ : state) {
        // The white wipe over the label's own rectangle puts each iteration's text on the same
        // background, rather than on top of the previous text.
        GdipFillRectangle(canvas.graphics, white, 230, 258, 120, 15);
        DrawLabel(canvas.graphics, L"正在安装 （42%）", 0xFE666666, RectF(230, 258, 120, 15), StringAlignmentNear);
    }
    GdipDeleteBrush(white);
}
BENCHMARK(BM_ProgressLine);

void BM_ButtonCaption(benchmark::State& state) {
    Library library;
    Canvas canvas(580, 380);
    for (auto _ : state)
        DrawLabel(canvas.graphics, L"最小化到托盘", 0xFFFFFFFF, RectF(445, 317, 100, 28), StringAlignmentCenter);
}
BENCHMARK(BM_ButtonCaption);

void BM_ElementFrameCopy(benchmark::State& state) {
    Library library;
    Canvas strip(400, 28);
    Canvas canvas(580, 380);
    for (auto _ : state)
        GdipDrawImageRectRectI(canvas.graphics, strip.bitmap, 445, 317, 100, 28, 100, 0, 100, 28, UnitPixel, nullptr,
                               nullptr, nullptr);
}
BENCHMARK(BM_ElementFrameCopy);

// The window background: a 60 x 58 template stretched into 580 x 380 in nine pieces.
void BM_BuildBackgroundStrip(benchmark::State& state) {
    Library library;
    Canvas source(60, 58);
    // With W 60 and L, R 24, the middle source is 60 - 48 - 3 = 9 columns wide and is stretched to
    // 580 - 48 = 532 destination columns; rows work the same way, 9 into 334.
    const int W = 60, H = 58, w = 580, h = 380, T = 23, L = 24, R = 24, B = 23;
    // Each row holds the source x, y, width and height, then the destination's; the call below
    // passes the destination (p[4..7]) first. The middle pieces take template columns 25 to 33 and
    // rows 24 to 32.
    const int pieces[9][8] = {
        {0, 0, L, T, 0, 0, L, T},
        {L + 1, 0, W - L - R - 3, T, L, 0, w - L - R, T},
        {W - R, 0, R, T, w - R, 0, R, T},
        {0, T + 1, L, H - T - B - 3, 0, T, L, h - T - B},
        {L + 1, T + 1, W - L - R - 3, H - T - B - 3, L, T, w - L - R, h - T - B},
        {W - R, T + 1, R, H - T - B - 3, w - R, T, R, h - T - B},
        {0, H - B, L, B, 0, h - B, L, B},
        {L + 1, H - B, W - L - R - 3, B, L, h - B, w - L - R, B},
        {W - R, H - B, R, B, w - R, h - B, R, B},
    };
    for (auto _ : state) {
        // The strip is created inside the loop, so each iteration includes allocating the 580 ×
        // 380 bitmap, as a load would.
        Canvas strip(w, h);
        for (const auto& p : pieces)
            GdipDrawImageRectRectI(strip.graphics, source.bitmap, p[4], p[5], p[6], p[7], p[0], p[1], p[2], p[3],
                                   UnitPixel, nullptr, nullptr, nullptr);
    }
}
BENCHMARK(BM_BuildBackgroundStrip);

}  // namespace

BENCHMARK_MAIN();
