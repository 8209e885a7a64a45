// Image drawing: source rectangles unscaled and stretched, what a stretch samples beyond
// its source rectangle (transparent by default, the rectangle's own edge with
// WrapModeTileFlipXY), nine-slice strips built the way skins build them, zero-size pieces,
// clipping of the source to the image, images drawn without a size at the device's
// resolution, and SourceOver fills.
#include "gdiplus_fixture.h"

namespace gdiplus_test {
namespace {

using namespace Gdiplus::DllExports;

constexpr ARGB kMagenta = 0xFFFF00FF;

BOOL CALLBACK AbortAlways(VOID*) { return TRUE; }

class DrawImageTest : public GdiplusTest {
protected:
    // A bitmap with a graphics object on it; both are released by TearDown.
    GpGraphics* Canvas(int width, int height) {
        canvas_ = NewBitmap(width, height);
        EXPECT_EQ(Ok, GdipGetImageGraphicsContext(canvas_, &graphics_));
        return graphics_;
    }
    void TearDown() override {
        if (graphics_) GdipDeleteGraphics(graphics_);
        if (canvas_) GdipDisposeImage(canvas_);
        GdiplusTest::TearDown();
    }
    GpBitmap* canvas_ = nullptr;
    GpGraphics* graphics_ = nullptr;
};

// Image attributes with a wrap mode; disposed when it goes.
struct WrapAttributes {
    explicit WrapAttributes(WrapMode mode) {
        EXPECT_EQ(Ok, GdipCreateImageAttributes(&attributes));
        EXPECT_EQ(Ok, GdipSetImageAttributesWrapMode(attributes, mode, 0, FALSE));
    }
    ~WrapAttributes() { GdipDisposeImageAttributes(attributes); }
    GpImageAttributes* attributes = nullptr;
};

// Stretches each of `frames` template frames into a w-wide frame of the target, keeping
// the T/L/R/B border pieces: the middle band starts after the first guide line and is
// three pixels narrower than the frame minus its borders. As skins do it, without
// interpolation and at pixel centres, so no stretch samples the guide lines beside it.
void DrawNineSlice(GpGraphics* graphics, GpImage* source, int W, int H, int w, int h, int T, int L, int R, int B,
                   int frames) {
    EXPECT_EQ(Ok, GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor));
    EXPECT_EQ(Ok, GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf));
    struct Piece {
        int sx, sy, sw, sh, dx, dy, dw, dh;
    } pieces[] = {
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
    for (int k = 0; k < frames; ++k) {
        for (const Piece& p : pieces) {
            EXPECT_EQ(Ok, GdipDrawImageRectRectI(graphics, source, p.dx + k * w, p.dy, p.dw, p.dh, p.sx + k * W, p.sy,
                                                 p.sw, p.sh, UnitPixel, nullptr, nullptr, nullptr));
        }
    }
}

TEST_F(DrawImageTest, ButtonTemplateStretchesWithoutGuidesOrBleeding) {
    // 44 x 28, four 11-pixel frames: 2-pixel dark borders, magenta guides at x = 2 and
    // x = 8, a flat face (the column before the second guide in a decoy colour), and two
    // darker rows at the bottom that must never be drawn.
    const ARGB faces[4] = {0xFFC5C5C5, 0xFF08CDFF, 0xFF00C3F4, 0xFF909090};
    const ARGB border = 0xFF303030, decoy = 0xFF00FF00, darker = 0xFF101010;
    GpBitmap* source = BitmapOf(44, 28, [&](int x, int y) {
        int frame = x / 11, fx = x % 11;
        if (fx == 2 || fx == 8) return kMagenta;
        if (y >= 26) return darker;
        if (fx < 2 || fx > 8) return border;
        if (fx == 7) return decoy;
        return faces[frame];
    });
    GpGraphics* graphics = Canvas(300, 28);
    DrawNineSlice(graphics, source, 11, 28, 75, 28, 0, 2, 2, 0, 4);
    GdipDisposeImage(source);

    for (int y = 0; y < 28; ++y) {
        for (int x = 0; x < 300; ++x) {
            int frame = x / 75, fx = x % 75;
            ARGB want = (fx < 2 || fx >= 73) ? border : faces[frame];
            ASSERT_EQ(Hex(want), Hex(PixelAt(canvas_, x, y))) << "at " << x << "," << y;
        }
    }
}

TEST_F(DrawImageTest, CornersStayFixedWhileEdgesStretch) {
    // 20 x 18 panel template, T 3, L 4, R 4, B 3, guides at x 4 / 15 and y 3 / 14; every
    // piece its own colour so any bleeding shows.
    auto region = [](int x, int y) {
        int column = x < 4 ? 0 : x < 16 ? 1 : 2;
        int row = y < 3 ? 0 : y < 15 ? 1 : 2;
        return row * 3 + column;
    };
    const ARGB colours[9] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000, 0xFFFFFFFF,
                             0xFF500000, 0xFF600000, 0xFF700000, 0xFF800000};
    GpBitmap* source = BitmapOf(20, 18, [&](int x, int y) {
        if (x == 4 || x == 15 || y == 3 || y == 14) return kMagenta;
        return colours[region(x, y)];
    });
    GpGraphics* graphics = Canvas(54, 33);
    DrawNineSlice(graphics, source, 20, 18, 54, 33, 3, 4, 4, 3, 1);
    GdipDisposeImage(source);
    for (int y = 0; y < 33; ++y) {
        for (int x = 0; x < 54; ++x) {
            int column = x < 4 ? 0 : x < 50 ? 1 : 2;
            int row = y < 3 ? 0 : y < 30 ? 1 : 2;
            ASSERT_EQ(Hex(colours[row * 3 + column]), Hex(PixelAt(canvas_, x, y))) << "at " << x << "," << y;
        }
    }
}

TEST_F(DrawImageTest, SourceRectanglesUnscaled) {
    GpBitmap* source = BitmapOf(10, 4, [](int x, int) { return x < 5 ? 0xFF0000FFu : 0xFFFF0000u; });
    GpGraphics* graphics = Canvas(20, 6);
    struct Case {
        const char* name;
        int x, y, srcx, srcwidth;
        int firstInked, lastInked;  // columns on row y + 1; -1 for none
    } cases[] = {
        {"left three", 0, 0, 0, 3, 0, 2},
        {"zero width draws nothing", 0, 0, 0, 0, -1, -1},
        {"past the image's right edge", 10, 0, 8, 6, 10, 11},
    };
    for (const Case& c : cases) {
        GpGraphics* g = nullptr;
        GdipDeleteGraphics(graphics_);
        GdipDisposeImage(canvas_);
        graphics = Canvas(20, 6);
        g = graphics;
        EXPECT_EQ(Ok, GdipDrawImagePointRectI(g, source, c.x, c.y, c.srcx, 0, c.srcwidth, 4, UnitPixel)) << c.name;
        int first = -1, last = -1;
        for (int x = 0; x < 20; ++x) {
            if (PixelAt(canvas_, x, 1) >> 24) {
                if (first < 0) first = x;
                last = x;
            }
        }
        EXPECT_EQ(c.firstInked, first) << c.name;
        EXPECT_EQ(c.lastInked, last) << c.name;
        EXPECT_EQ(0u, PixelAt(canvas_, 0, 4)) << c.name << ": nothing below the source's height";
    }
    GdipDisposeImage(source);
}

TEST_F(DrawImageTest, WholeImageDrawsAndStretches) {
    // A 2 x 2 checker of opaque colours drawn whole at (1, 1), then stretched to 8 x 8.
    const ARGB colours[2][2] = {{0xFF0000FF, 0xFF00FF00}, {0xFFFF0000, 0xFFFFFFFF}};
    GpBitmap* source = BitmapOf(2, 2, [&](int x, int y) { return colours[y][x]; });
    GpGraphics* graphics = Canvas(20, 20);
    EXPECT_EQ(Ok, GdipDrawImageRectI(graphics, source, 1, 1, 2, 2));
    EXPECT_EQ(0u, PixelAt(canvas_, 0, 0));
    EXPECT_EQ(Hex(colours[0][0]), Hex(PixelAt(canvas_, 1, 1)));
    EXPECT_EQ(Hex(colours[1][1]), Hex(PixelAt(canvas_, 2, 2)));
    EXPECT_EQ(0u, PixelAt(canvas_, 3, 3));

    EXPECT_EQ(Ok, GdipDrawImageRectI(graphics, source, 10, 10, 8, 8));
    // Nothing spills out of 10..17; the middle of the stretch is opaque.
    EXPECT_EQ(0u, PixelAt(canvas_, 18, 18));
    EXPECT_EQ(0u, PixelAt(canvas_, 9, 12));
    EXPECT_EQ(0u, PixelAt(canvas_, 12, 18));
    EXPECT_EQ(0xFFu, PixelAt(canvas_, 13, 13) >> 24);

    EXPECT_EQ(Ok, GdipDrawImageRectI(graphics, source, 0, 0, 0, 5)) << "zero width draws nothing";
    EXPECT_EQ(InvalidParameter, GdipDrawImageI(nullptr, source, 0, 0));
    GdipDisposeImage(source);
}

// What this library refuses rather than fakes: source units other than pixels and an
// invalid smoothing mode; and a draw whose abort callback asks to stop does not draw.
TEST_F(DrawImageTest, RefusedUnitsModesAndAbortedDraws) {
    GpBitmap* source = BitmapOf(2, 2, [](int, int) { return 0xFF0000FFu; });
    GpGraphics* graphics = Canvas(4, 4);
    EXPECT_EQ(NotImplemented, GdipDrawImagePointRectI(graphics, source, 0, 0, 0, 0, 2, 2, UnitPoint));
    EXPECT_EQ(NotImplemented, GdipDrawImageRectRectI(graphics, source, 0, 0, 1, 1, 0, 0, 1, 1, UnitInch, nullptr,
                                                     nullptr, nullptr));
    // The callback type is a plain pointer in some SDKs' headers.
    EXPECT_EQ(Aborted, GdipDrawImageRectRectI(graphics, source, 0, 0, 1, 1, 0, 0, 1, 1, UnitPixel, nullptr,
                                              reinterpret_cast<DrawImageAbort>(&AbortAlways), nullptr));
    EXPECT_EQ(0u, PixelAt(canvas_, 0, 0));
    EXPECT_EQ(InvalidParameter, GdipSetSmoothingMode(graphics, SmoothingModeInvalid));
    GdipDisposeImage(source);
}

// A 4 x 4 opaque block inside a 2-pixel transparent frame, as a nine-slice piece sits in
// its template among guides and transparency; `whole` leaves the frame out.
GpBitmap* BlockInFrame(bool whole) {
    constexpr ARGB kBlue = 0xFF0040C0;
    if (whole) return BitmapOf(4, 4, [](int, int) { return kBlue; });
    return BitmapOf(8, 8, [](int x, int y) { return x >= 2 && x < 6 && y >= 2 && y < 6 ? kBlue : 0x00000000u; });
}

// The block stretched ten times into (2, 2, 40, 40) of a 44 x 44 canvas; counts the pixels
// of the stretch that are not the block's opaque blue, and fails on any ink outside it or
// any other pixel more than a source pixel inside it.
int StretchBlock(GpGraphics* graphics, GpBitmap* canvas, GpBitmap* source, int srcx, GpImageAttributes* attributes,
                 const char* name) {
    EXPECT_EQ(Ok, GdipDrawImageRectRectI(graphics, source, 2, 2, 40, 40, srcx, srcx, 4, 4, UnitPixel, attributes,
                                         nullptr, nullptr))
        << name;
    int faded = 0;
    for (int y = 0; y < 44; ++y) {
        for (int x = 0; x < 44; ++x) {
            const ARGB got = PixelAt(canvas, x, y);
            if (!(x >= 2 && x < 42 && y >= 2 && y < 42)) {
                EXPECT_EQ(0u, got) << name << ": outside at " << x << "," << y;
                if (got) return -1;
            } else if (got != 0xFF0040C0) {
                ++faded;
                if (x >= 12 && x < 32 && y >= 12 && y < 32) {
                    ADD_FAILURE() << name << ": well inside at " << x << "," << y << ": " << Hex(got);
                    return -1;
                }
            }
        }
    }
    return faded;
}

TEST_F(DrawImageTest, StretchedRectangleFadesIntoTransparentNeighbours) {
    // By default a stretch samples beyond its source rectangle, here transparency: its edges
    // fade, the seam of a nine-slice drawn this way.
    GpBitmap* source = BlockInFrame(false);
    GpGraphics* graphics = Canvas(44, 44);
    EXPECT_GT(StretchBlock(graphics, canvas_, source, 2, nullptr, "default wrap mode"), 0);
    GdipDisposeImage(source);
}

TEST_F(DrawImageTest, TileFlipXYKeepsAStretchedImageFlat) {
    // The whole image stretched with its edges mirrored: flat to its borders.
    GpBitmap* source = BlockInFrame(true);
    GpGraphics* graphics = Canvas(44, 44);
    WrapAttributes flip(WrapModeTileFlipXY);
    EXPECT_EQ(0, StretchBlock(graphics, canvas_, source, 0, flip.attributes, "TileFlipXY, whole image"));
    GdipDisposeImage(source);
}

TEST_F(DrawImageTest, TileFlipXYKeepsAStretchedRectangleFlat) {
    // The wrap mode applies at the edges of the source rectangle, not only of the image: the
    // transparent pixels beside the block are never sampled.
    GpBitmap* source = BlockInFrame(false);
    GpGraphics* graphics = Canvas(44, 44);
    WrapAttributes flip(WrapModeTileFlipXY);
    EXPECT_EQ(0, StretchBlock(graphics, canvas_, source, 2, flip.attributes, "TileFlipXY, rectangle"));
    GdipDisposeImage(source);
}

TEST_F(DrawImageTest, NearestNeighbourStretchCopiesTheRectanglesOwnPixels) {
    // Sampled at pixel centres without interpolation, a stretch reads only its rectangle.
    GpBitmap* source = BlockInFrame(false);
    GpGraphics* graphics = Canvas(44, 44);
    EXPECT_EQ(Ok, GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor));
    EXPECT_EQ(Ok, GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf));
    InterpolationMode interpolation = InterpolationModeInvalid;
    EXPECT_EQ(Ok, GdipGetInterpolationMode(graphics, &interpolation));
    EXPECT_EQ(InterpolationModeNearestNeighbor, interpolation);
    EXPECT_EQ(0, StretchBlock(graphics, canvas_, source, 2, nullptr, "nearest neighbour"));
    GdipDisposeImage(source);
}

TEST_F(DrawImageTest, WrapModeArguments) {
    GpImageAttributes* attributes = nullptr;
    ASSERT_EQ(Ok, GdipCreateImageAttributes(&attributes));
    EXPECT_EQ(Ok, GdipSetImageAttributesWrapMode(attributes, WrapModeTileFlipXY, 0, FALSE));
    EXPECT_EQ(Ok, GdipSetImageAttributesWrapMode(attributes, WrapModeClamp, 0, FALSE));
    EXPECT_EQ(InvalidParameter, GdipSetImageAttributesWrapMode(nullptr, WrapModeTileFlipXY, 0, FALSE));
    EXPECT_EQ(Ok, GdipDisposeImageAttributes(attributes));
    EXPECT_EQ(InvalidParameter, GdipCreateImageAttributes(nullptr));
    EXPECT_EQ(InvalidParameter, GdipDisposeImageAttributes(nullptr));
}

TEST_F(DrawImageTest, ImagesWithoutASizeDrawAtTheDevicesResolution) {
    // A 10 x 10 opaque image drawn without a size on devices of 96, 120 and 144 DPI: its
    // physical size (pixels over its own resolution) times the device's. A size given
    // draws one image pixel per device pixel at every resolution.
    auto opaque = [](int, int) { return 0xFF336699u; };
    struct Source {
        const char* name;
        double dpi;  // the resolution the image declares
        std::string png;  // empty: a bitmap made here (96 DPI)
    } sources[] = {
        {"bitmap", 96, ""},
        {"PNG without a resolution", 96, MakePng(10, 10, opaque)},
        {"PNG at 72 DPI", 2835 * 0.0254, MakePng(10, 10, opaque, 2835)},
        {"PNG at 144 DPI", 5669 * 0.0254, MakePng(10, 10, opaque, 5669)},
    };
    for (const Source& s : sources) {
        GpImage* source = nullptr;
        if (s.png.empty()) {
            source = BitmapOf(10, 10, opaque);
        } else {
            Status status;
            source = Decode(s.png, &status);
            ASSERT_EQ(Ok, status) << s.name;
        }
        REAL resolution = 0;
        EXPECT_EQ(Ok, GdipGetImageHorizontalResolution(source, &resolution)) << s.name;
        EXPECT_NEAR(s.dpi, resolution, 0.01) << s.name;
        for (double deviceDpi : {96.0, 120.0, 144.0}) {
            const std::string name = std::string(s.name) + " at " + std::to_string(int(deviceDpi)) + " DPI";
            struct Draw {
                const char* how;
                double width, height;  // expected ink size
            } draws[] = {
                {"DrawImage", 10 * deviceDpi / s.dpi, 10 * deviceDpi / s.dpi},
                {"DrawImage of a part", 5 * deviceDpi / s.dpi, 10 * deviceDpi / s.dpi},
                {"DrawImage with a size", 10, 10},
            };
            for (const Draw& d : draws) {
                GdipDeleteGraphics(graphics_);
                GdipDisposeImage(canvas_);
                canvas_ = NewBitmap(40, 40);
                ASSERT_EQ(Ok, GdipBitmapSetResolution(canvas_, REAL(deviceDpi), REAL(deviceDpi)));
                ASSERT_EQ(Ok, GdipGetImageGraphicsContext(canvas_, &graphics_));
                REAL dpi = 0;
                EXPECT_EQ(Ok, GdipGetDpiX(graphics_, &dpi));
                EXPECT_EQ(REAL(deviceDpi), dpi) << name;
                if (d.how == draws[0].how) {
                    EXPECT_EQ(Ok, GdipDrawImageI(graphics_, source, 0, 0));
                } else if (d.how == draws[1].how) {
                    EXPECT_EQ(Ok, GdipDrawImagePointRectI(graphics_, source, 0, 0, 0, 0, 5, 10, UnitPixel));
                } else {
                    EXPECT_EQ(Ok, GdipDrawImageRectI(graphics_, source, 0, 0, 10, 10));
                }
                Box ink = InkBox(canvas_, 40, 40);
                EXPECT_EQ(0, ink.left) << name << ", " << d.how;
                EXPECT_EQ(0, ink.top) << name << ", " << d.how;
                EXPECT_NEAR(d.width, ink.right + 1, 1.0) << name << ", " << d.how;
                EXPECT_NEAR(d.height, ink.bottom + 1, 1.0) << name << ", " << d.how;
            }
        }
        GdipDisposeImage(source);
    }
    EXPECT_EQ(InvalidParameter, GdipBitmapSetResolution(canvas_, 0, 96));
}

TEST_F(DrawImageTest, FillsAndImagesComposeSourceOver) {
    GpGraphics* graphics = Canvas(4, 1);
    struct Case {
        const char* name;
        ARGB under, over;
        ARGB want;
    } cases[] = {
        {"opaque over transparent", 0x00000000, 0xFF112233, 0xFF112233},
        {"opaque over opaque", 0xFFFFFFFF, 0xFF112233, 0xFF112233},
        {"half over opaque white", 0xFFFFFFFF, 0x80000000, 0xFF7F7F7F},
        {"254 over transparent", 0x00000000, 0xFE666666, 0xFE666666},
        {"transparent over opaque", 0xFF00FF00, 0x00FF0000, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        GpSolidFill* under = nullptr;
        GpSolidFill* over = nullptr;
        GdipCreateSolidFill(c.under, &under);
        GdipCreateSolidFill(c.over, &over);
        GdipDeleteGraphics(graphics_);
        GdipDisposeImage(canvas_);
        graphics = Canvas(4, 1);
        if (c.under >> 24) {
            EXPECT_EQ(Ok, GdipFillRectangle(graphics, under, 0, 0, 4, 1));
        }
        EXPECT_EQ(Ok, GdipFillRectangle(graphics, over, 1, 0, 2, 1));
        ARGB got = PixelAt(canvas_, 1, 0);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int((c.want >> shift) & 0xFF), int((got >> shift) & 0xFF), 1)
                << c.name << ": want " << Hex(c.want) << " got " << Hex(got);
        EXPECT_EQ(Hex(c.under >> 24 ? c.under : 0), Hex(PixelAt(canvas_, 3, 0))) << c.name << ": outside the fill";
        GdipDeleteBrush(under);
        GdipDeleteBrush(over);
    }
}

TEST_F(DrawImageTest, SmoothingModeIsKept) {
    GpGraphics* graphics = Canvas(2, 2);
    SmoothingMode mode = SmoothingModeInvalid;
    EXPECT_EQ(Ok, GdipGetSmoothingMode(graphics, &mode));
    EXPECT_EQ(SmoothingModeDefault, mode);
    EXPECT_EQ(Ok, GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias));
    EXPECT_EQ(Ok, GdipGetSmoothingMode(graphics, &mode));
    EXPECT_EQ(SmoothingModeAntiAlias, mode);
}

}  // namespace
}  // namespace gdiplus_test
