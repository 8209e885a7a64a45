// Skin images and State strips: PNG resources decoded as they are, nine-slice
// templates stretched frame by frame, checked pixel by pixel.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "skin/draw.h"
#include "skin/gdiplus_handle.h"
#include "skin/skin_image.h"

using namespace Gdiplus;

namespace {

// kGuide is the opaque magenta of the guide columns; kNeverRead marks template pixels that must
// not reach a strip.
const ARGB kGuide = 0xFFFF00FF;
const ARGB kNeverRead = 0xFFFFFF00;  // template pixels the stretcher must skip

// Reads a pixel through the flat API on the native bitmap; if the call fails, the result stays 0.
ARGB PixelAt(Image* image, int x, int y) {
    ARGB colour = 0;
    DllExports::GdipBitmapGetPixel(static_cast<GpBitmap*>(NativeImage(image)), x, y, &colour);
    return colour;
}

// WidthOf and HeightOf read the size through the flat API in the same way, giving 0 on failure.
UINT WidthOf(Image* image) {
    UINT width = 0;
    DllExports::GdipGetImageWidth(NativeImage(image), &width);
    return width;
}

UINT HeightOf(Image* image) {
    UINT height = 0;
    DllExports::GdipGetImageHeight(NativeImage(image), &height);
    return height;
}

// Eight upper-case hex digits, for failure messages.
std::string Hex(ARGB colour) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(colour));
    return text;
}

// A tolerant test for the guide colour after resampling: strong red and blue, weak green and some
// alpha. kGuide itself passes.
bool LooksMagenta(ARGB colour) {
    const unsigned a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    return a > 0x40 && r > 0xB0 && b > 0xB0 && g < 0x70;
}

// Fills a rectangle with a solid colour through a flat-API brush that is created and then deleted.
void Fill(GpGraphics* graphics, int x, int y, int width, int height, ARGB colour) {
    GpSolidFill* brush = nullptr;
    DllExports::GdipCreateSolidFill(colour, &brush);
    DllExports::GdipFillRectangle(graphics, brush, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height));
    DllExports::GdipDeleteBrush(brush);
}

// Frame k's left border, middle and right border colours in the synthetic button.
ARGB LeftColour(int k) { return 0xFF000000u | static_cast<ARGB>(0x20 + 0x30 * k) << 16; }
// Frame k puts 0x20 + 0x30k into one channel: red for the left border, blue for the middle, green
// for the right. k = 1 gives a left colour of 0xFF500000, so every frame and part differs.
ARGB MiddleColour(int k) { return 0xFF000000u | static_cast<ARGB>(0x20 + 0x30 * k); }
ARGB RightColour(int k) { return 0xFF000000u | static_cast<ARGB>(0x20 + 0x30 * k) << 8; }

// A template of `frames` frames of 11 × 28 with L 2, R 2 guides (columns 2 and 8), the
// column before the second guide and the rows 0, 26, 27 filled with a never-read colour.
Bitmap* MakeButtonTemplate(int width, int frames) {
    // Frame k starts at column 11k: columns 0–1 are the left border, 2 a guide, 3–6 the middle, 7
    // never read, 8 a guide and 9–10 the right border. Only rows 1 to 25 are coloured.
    Bitmap* button = new Bitmap(width, 28, PixelFormat32bppARGB);
    GpGraphics* graphics = nullptr;
    DllExports::GdipGetImageGraphicsContext(NativeImage(button), &graphics);
    Fill(graphics, 0, 0, width, 28, kNeverRead);
    for (int k = 0; k < frames; ++k) {
        const int x0 = 11 * k;
        Fill(graphics, x0, 1, 2, 25, LeftColour(k));
        Fill(graphics, x0 + 2, 0, 1, 28, kGuide);
        Fill(graphics, x0 + 3, 1, 4, 25, MiddleColour(k));
        Fill(graphics, x0 + 8, 0, 1, 28, kGuide);
        Fill(graphics, x0 + 9, 1, 2, 25, RightColour(k));
    }
    DllExports::GdipDeleteGraphics(graphics);
    return button;
}

// GDI+ is started once for the suite; each test deletes the bitmaps it makes.
class StripTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GdiplusStartupInput input;
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
    }
    static void TearDownTestSuite() { GdiplusShutdown(token_); }
    static ULONG_PTR token_;
};

ULONG_PTR StripTest::token_ = 0;

// A 44-wide template of four 11-wide frames is stretched to four 75-wide frames. In each frame,
// columns 0–1 must show the left colour, 73–74 the right and 2–72 the middle, on all 28 rows, so
// no guide or never-read pixel may appear. At most 10 failures are reported.
TEST_F(StripTest, FourFramesKeepTheirBordersWhileTheMiddleStretches) {
    Bitmap* button = MakeButtonTemplate(44, 4);
    Bitmap* strip = BuildStateStrip(button, 300, 28, 0, 2, 2, 0, 4);
    delete button;
    ASSERT_NE(nullptr, strip);
    EXPECT_EQ(300u, WidthOf(strip));
    EXPECT_EQ(28u, HeightOf(strip));
    int wrong = 0;
    for (int k = 0; k < 4 && wrong < 10; ++k) {
        for (int fx = 0; fx < 75 && wrong < 10; ++fx) {
            const ARGB expected = fx < 2 ? LeftColour(k) : fx >= 73 ? RightColour(k) : MiddleColour(k);
            for (int y = 0; y < 28; ++y) {
                const ARGB actual = PixelAt(strip, 75 * k + fx, y);
                if (actual != expected) {
                    ADD_FAILURE() << "frame " << k << " column " << fx << " row " << y << ": expected "
                                  << Hex(expected) << ", got " << Hex(actual);
                    if (++wrong >= 10) break;
                }
            }
        }
    }
    delete strip;
}

// A strip is refused when the template width (45) or the target width (301) does not divide by the
// frame count, and when there are 0 frames. Deleting the null result is harmless.
TEST_F(StripTest, WidthsThatAreNotMultiplesOfTheFrameCountGiveNoStrip) {
    struct Case {
        const char* name;
        int templateWidth, targetWidth, frames;
    } cases[] = {
        {"template 45 wide, 4 frames", 45, 300, 4},
        {"target 301 wide, 4 frames", 44, 301, 4},
        {"no frames", 44, 300, 0},
    };
    for (const Case& c : cases) {
        Bitmap* button = MakeButtonTemplate(c.templateWidth, 4);
        Bitmap* strip = BuildStateStrip(button, c.targetWidth, 28, 0, 2, 2, 0, c.frames);
        EXPECT_EQ(nullptr, strip) << c.name;
        delete strip;
        delete button;
    }
    EXPECT_EQ(nullptr, BuildStateStrip(nullptr, 300, 28, 0, 2, 2, 0, 4)) << "no template";
}

TEST_F(StripTest, MissingResourceGivesNoImage) {
    // Id 999 is absent, and 124 names an icon, not a PNG; both give null.
    EXPECT_EQ(nullptr, LoadSkinImage(GetModuleHandleW(nullptr), 999));
    EXPECT_EQ(nullptr, LoadSkinImage(GetModuleHandleW(nullptr), 124)) << "an icon id, not a png";
}

// Each listed resource must decode at exactly the size stored in it.
TEST_F(StripTest, ImagesDecodeAtTheirOwnSize) {
    struct Case {
        int id;
        UINT width, height;
    } cases[] = {{119, 540, 220}, {115, 96, 28}, {118, 96, 28}, {116, 510, 10}, {125, 30, 31},
                 {111, 60, 58},   {112, 20, 18}, {113, 44, 28}, {114, 44, 28}, {117, 50, 10}, {120, 70, 100}};
    for (const Case& c : cases) {
        Image* image = LoadSkinImage(GetModuleHandleW(nullptr), c.id);
        ASSERT_NE(nullptr, image) << "resource " << c.id;
        EXPECT_EQ(c.width, WidthOf(image)) << "resource " << c.id;
        EXPECT_EQ(c.height, HeightOf(image)) << "resource " << c.id;
        delete image;
    }
}

// Every strip the two windows build from the real artwork: its size, and not one guide
// pixel in it.
TEST_F(StripTest, NoGuidePixelReachesAnyStripOfTheSkin) {
    // The four border sizes are the nine-slice margins, in the order top, left, right, bottom;
    // resource 113 is built at two widths, 400 and 300.
    struct Case {
        int id, width, height, top, left, right, bottom, frames;
    } cases[] = {
        {111, 580, 380, 23, 24, 24, 23, 1}, {112, 540, 338, 3, 4, 4, 3, 1}, {114, 300, 28, 0, 2, 2, 0, 4},
        {113, 400, 28, 0, 2, 2, 0, 4},      {117, 510, 10, 0, 15, 17, 0, 1}, {120, 360, 200, 54, 25, 25, 26, 1},
        {113, 300, 28, 0, 2, 2, 0, 4},
    };
    for (const Case& c : cases) {
        Image* templateImage = LoadSkinImage(GetModuleHandleW(nullptr), c.id);
        ASSERT_NE(nullptr, templateImage) << "resource " << c.id;
        Bitmap* strip = BuildStateStrip(templateImage, c.width, c.height, c.top, c.left, c.right, c.bottom,
                                        c.frames);
        delete templateImage;
        ASSERT_NE(nullptr, strip) << "resource " << c.id;
        EXPECT_EQ(static_cast<UINT>(c.width), WidthOf(strip)) << "resource " << c.id;
        EXPECT_EQ(static_cast<UINT>(c.height), HeightOf(strip)) << "resource " << c.id;
        int magenta = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const ARGB colour = PixelAt(strip, x, y);
                // Only the first three guide pixels are reported, so a bad strip does not flood
                // the log.
                if (LooksMagenta(colour) && magenta++ < 3) {
                    ADD_FAILURE() << "resource " << c.id << ": guide colour " << Hex(colour) << " at " << x << ","
                                  << y;
                }
            }
        }
        delete strip;
    }
}

// Where a fixed piece meets a stretched one, the strip shows no seam: the stretch never
// samples the guide lines or the transparent pixels beside its source rectangle, so each
// boundary row and column matches its inward neighbour. A template without border rows
// (T = B = 0) draws its own artwork along the top and bottom (a highlight, rounded
// corners), so there only the coverage must match: no row fades.
TEST_F(StripTest, StretchedPiecesLeaveNoSeam) {
    struct Case {
        int id, width, height, top, left, right, bottom, frames;
    } cases[] = {
        {111, 580, 380, 23, 24, 24, 23, 1}, {112, 540, 338, 3, 4, 4, 3, 1}, {114, 300, 28, 0, 2, 2, 0, 4},
        {113, 400, 28, 0, 2, 2, 0, 4},      {117, 510, 10, 0, 15, 17, 0, 1}, {120, 360, 200, 54, 25, 25, 26, 1},
    };
    // Two colours match when each channel is within 6; alphaOnly starts at shift 24, so only alpha
    // is compared.
    auto near = [](ARGB a, ARGB b, bool alphaOnly = false) {
        for (int shift = alphaOnly ? 24 : 0; shift < 32; shift += 8) {
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 6)
                return false;
        }
        return true;
    };
    for (const Case& c : cases) {
        Image* templateImage = LoadSkinImage(GetModuleHandleW(nullptr), c.id);
        ASSERT_NE(nullptr, templateImage) << "resource " << c.id;
        Bitmap* strip = BuildStateStrip(templateImage, c.width, c.height, c.top, c.left, c.right, c.bottom,
                                        c.frames);
        delete templateImage;
        ASSERT_NE(nullptr, strip) << "resource " << c.id;
        // For resource 114, w is 300 / 4 = 75, so columns 2 and 3 are compared, and 72 and 71.
        // With top and bottom both 0, rows 0 and 1 are compared, and 27 and 26.
        const int w = c.width / c.frames, h = c.height;
        int seams = 0;
        for (int k = 0; k < c.frames; ++k) {
            // (column, inward neighbour) pairs, then (row, inward neighbour) pairs.
            const int columns[2][2] = {{c.left, c.left + 1}, {w - c.right - 1, w - c.right - 2}};
            const int rows[2][2] = {{c.top, c.top + 1}, {h - c.bottom - 1, h - c.bottom - 2}};
            // A row beside a border of height 0 is the template's own artwork, so only its alpha
            // must match its neighbour's.
            const bool rowsOfArtwork[2] = {c.top == 0, c.bottom == 0};
            for (const auto& pair : columns) {
                for (int y = 0; y < h; ++y) {
                    const ARGB edge = PixelAt(strip, k * w + pair[0], y), inner = PixelAt(strip, k * w + pair[1], y);
                    if (!near(edge, inner) && seams++ < 3) {
                        ADD_FAILURE() << "resource " << c.id << " frame " << k << ": column " << pair[0] << " row "
                                      << y << " is " << Hex(edge) << " beside " << Hex(inner);
                    }
                }
            }
            for (int r = 0; r < 2; ++r) {
                const int* pair = rows[r];
                for (int x = 0; x < w; ++x) {
                    const ARGB edge = PixelAt(strip, k * w + x, pair[0]), inner = PixelAt(strip, k * w + x, pair[1]);
                    if (!near(edge, inner, rowsOfArtwork[r]) && seams++ < 3) {
                        ADD_FAILURE() << "resource " << c.id << " frame " << k << ": row " << pair[0] << " column "
                                      << x << " is " << Hex(edge) << " beside " << Hex(inner);
                    }
                }
            }
        }
        delete strip;
    }
}

// Images are placed one image pixel per window pixel, whatever resolution the image
// declares and whatever the device's: at 120 or 144 DPI the picture equals the 96 DPI one.
TEST_F(StripTest, ImagesAreDrawnAtTheirOwnSizeAtEveryResolution) {
    // An 11 × 28 opaque image declared at 48 or 96 DPI is drawn at (3, 4) on a target at 96, 120
    // or 144 DPI. The lowest and rightmost opaque pixels must be at (13, 31) every time.
    for (REAL imageDpi : {48.0f, 96.0f}) {
        for (REAL deviceDpi : {96.0f, 120.0f, 144.0f}) {
            Bitmap* image = MakeButtonTemplate(11, 1);  // 11 x 28, opaque
            DllExports::GdipBitmapSetResolution(static_cast<GpBitmap*>(NativeImage(image)), imageDpi, imageDpi);
            Bitmap* target = new Bitmap(60, 60, PixelFormat32bppARGB);
            DllExports::GdipBitmapSetResolution(static_cast<GpBitmap*>(NativeImage(target)), deviceDpi, deviceDpi);
            GpGraphics* graphics = nullptr;
            DllExports::GdipGetImageGraphicsContext(NativeImage(target), &graphics);
            DrawImageAtOwnSize(graphics, image, 3, 4);
            DllExports::GdipDeleteGraphics(graphics);
            int right = -1, bottom = -1;
            for (int y = 0; y < 60; ++y) {
                for (int x = 0; x < 60; ++x) {
                    // Any nonzero alpha marks a pixel the image covered.
                    if (PixelAt(target, x, y) >> 24) right = std::max(right, x), bottom = std::max(bottom, y);
                }
            }
            EXPECT_EQ(3 + 11 - 1, right) << "image at " << imageDpi << " DPI, device at " << deviceDpi;
            EXPECT_EQ(4 + 28 - 1, bottom) << "image at " << imageDpi << " DPI, device at " << deviceDpi;
            delete target;
            delete image;
        }
    }
}

// The samples are column 37, mid-width of a 75-wide frame, at row 14, mid-height. Normal must be
// grey, with red and blue near 0xC5; Hover must be blue, with blue above 0xE0 and red below 0x30.
TEST_F(StripTest, ButtonStripShowsTheStateColours) {
    // Mid-height column of each frame of the secondary button: grey, hover, pressed, disabled.
    Image* templateImage = LoadSkinImage(GetModuleHandleW(nullptr), 114);
    Bitmap* strip = BuildStateStrip(templateImage, 300, 28, 0, 2, 2, 0, 4);
    delete templateImage;
    ASSERT_NE(nullptr, strip);
    const ARGB normal = PixelAt(strip, 37, 14), hover = PixelAt(strip, 75 + 37, 14);
    EXPECT_LT(std::abs(static_cast<int>((normal >> 16) & 0xFF) - 0xC5), 12) << Hex(normal);
    EXPECT_LT(std::abs(static_cast<int>(normal & 0xFF) - 0xC5), 12) << Hex(normal);
    EXPECT_GT(hover & 0xFF, 0xE0u) << Hex(hover);
    EXPECT_LT((hover >> 16) & 0xFF, 0x30u) << Hex(hover);
    delete strip;
}

}  // namespace
