// The skin artwork as embedded: every PNG decoded (with Cairo) from the resource bytes,
// checked for its size, frames, colours and the guide lines the nine-slice stretcher relies
// on: magenta (#FF00FF) columns at x = L and x = W - R - 1 of each frame, rows at y = T and
// y = H - B - 1 where T or B is not 0, and no magenta anywhere else.
#include <windows.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // straight alpha
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

struct Reader {
    const unsigned char* data;
    size_t size;
    size_t at;
};

cairo_status_t Read(void* closure, unsigned char* out, unsigned int length) {
    Reader* r = static_cast<Reader*>(closure);
    if (length > r->size - r->at) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

bool DecodeResource(int id, Pixels& out) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"png");
    if (!resource) return false;
    Reader reader{static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource))),
                  SizeofResource(nullptr, resource), 0};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(Read, &reader);
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        out.width = cairo_image_surface_get_width(surface);
        out.height = cairo_image_surface_get_height(surface);
        int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                uint32_t p = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
                uint32_t a = p >> 24;
                auto c = [&](int shift) { return a ? (((p >> shift) & 0xFF) * 255 + a / 2) / a : 0; };
                out.argb.push_back((a << 24) | (c(16) << 16) | (c(8) << 8) | c(0));
            }
        }
    }
    cairo_surface_destroy(surface);
    return ok;
}

const uint32_t kMagenta = 0xFFFF00FF;

bool Near(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift : {0, 8, 16, 24}) {
        int a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
        if (a - e > tolerance || e - a > tolerance) return false;
    }
    return true;
}

int Luma(uint32_t p) {
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
}

struct Template {
    int id;
    int width, height, frames;
    int top, left, right, bottom;  // nine-slice margins; -1: used as is (no guides)
    bool opaque;
};

const Template kImages[] = {
    {111, 60, 58, 1, 23, 24, 24, 23, false},
    {112, 20, 18, 1, 3, 4, 4, 3, true},
    {113, 44, 28, 4, 0, 2, 2, 0, true},  // buttons are redrawn over themselves: opaque
    {114, 44, 28, 4, 0, 2, 2, 0, true},
    {115, 96, 28, 4, -1, -1, -1, -1, true},
    {116, 510, 10, 1, -1, -1, -1, -1, true},
    {117, 50, 10, 1, 0, 15, 17, 0, true},
    {118, 96, 28, 4, -1, -1, -1, -1, true},
    {119, 540, 220, 1, -1, -1, -1, -1, true},
    {120, 70, 100, 1, 54, 25, 25, 26, false},
    {125, 30, 31, 1, -1, -1, -1, -1, false},
};

TEST(Artwork, SizesGuidesAndOpacity) {
    for (const Template& t : kImages) {
        SCOPED_TRACE("PNG " + std::to_string(t.id));
        Pixels p;
        ASSERT_TRUE(DecodeResource(t.id, p));
        ASSERT_EQ(p.width, t.width);
        ASSERT_EQ(p.height, t.height);
        int frame = t.width / t.frames;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                int fx = x % frame;
                bool guide = t.left >= 0 && (fx == t.left || fx == frame - t.right - 1 ||
                                             ((t.top || t.bottom) && (y == t.top || y == t.height - t.bottom - 1)));
                uint32_t pixel = p.at(x, y);
                if (guide) {
                    ASSERT_EQ(pixel, kMagenta) << "guide pixel " << x << "," << y;
                } else {
                    ASSERT_NE(pixel & 0xFFFFFF, 0xFF00FFu) << "stray magenta at " << x << "," << y;
                    if (t.opaque) {
                        ASSERT_EQ(pixel >> 24, 0xFFu) << "transparent pixel at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// The colour each button frame shows in the rows the stretcher reads (1 .. H - 3), and the
// darker last two rows, which it never draws.
TEST(Artwork, ButtonFrameColours) {
    const struct {
        int id;
        uint32_t frames[4];
    } cases[] = {{113, {0xFF00C3F4, 0xFF08CDFF, 0xFF00C3F4, 0xFFC5C5C5}},
                 {114, {0xFFC5C5C5, 0xFF08CDFF, 0xFF00C3F4, 0xFFD4D4D4}}};
    for (const auto& c : cases) {
        Pixels p;
        ASSERT_TRUE(DecodeResource(c.id, p));
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("PNG " + std::to_string(c.id) + " frame " + std::to_string(k));
            int cx = k * 11 + 5;
            EXPECT_TRUE(Near(p.at(cx, 13), c.frames[k], 0)) << std::hex << p.at(cx, 13);
            // The rounded corners are the frame's colour blended onto the white below the
            // button: 35 % at the outermost pixel, 85 % next to it.
            auto onWhite = [](uint32_t colour, double share) {
                uint32_t out = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    double c = ((colour >> shift) & 0xFF) * share + 255.0 * (1.0 - share);
                    out |= static_cast<uint32_t>(c + 0.5) << shift;
                }
                return out;
            };
            EXPECT_TRUE(Near(p.at(k * 11, 1), onWhite(c.frames[k], 0.35), 1)) << std::hex << p.at(k * 11, 1);
            EXPECT_TRUE(Near(p.at(k * 11 + 10, 25), onWhite(c.frames[k], 0.35), 1)) << std::hex << p.at(k * 11 + 10, 25);
            EXPECT_TRUE(Near(p.at(k * 11 + 1, 1), onWhite(c.frames[k], 0.85), 1)) << std::hex << p.at(k * 11 + 1, 1);
            for (int y = 26; y < 28; ++y) {
                EXPECT_EQ(p.at(cx, y) >> 24, 0xFFu);
                EXPECT_LT(Luma(p.at(cx, y)), Luma(p.at(cx, 13)) - 30) << "row " << y << " is not darker";
            }
        }
    }
}

TEST(Artwork, ShadowsCardsAndBands) {
    Pixels background, box, track, panel;
    ASSERT_TRUE(DecodeResource(111, background));
    ASSERT_TRUE(DecodeResource(120, box));
    ASSERT_TRUE(DecodeResource(117, track));
    ASSERT_TRUE(DecodeResource(112, panel));
    // Soft shadows: transparent at the outer edge, rising towards the card to about 45,
    // near-black; the card itself opaque white.
    for (const Pixels* image : {&background, &box}) {
        SCOPED_TRACE(image == &background ? "background" : "message box");
        EXPECT_EQ(image->at(0, 0) >> 24, 0u);
        EXPECT_EQ(image->at(0, image->height / 2 - 5) >> 24, 0u);
        int previous = -1;
        for (int x = 1; x < 20; ++x) {
            uint32_t s = image->at(x, 22);
            int alpha = s >> 24;
            EXPECT_GE(alpha, previous) << "shadow falls at x " << x;
            EXPECT_LE(alpha, 50) << "x " << x;
            if (alpha) {
                EXPECT_LT(Luma(s), 3 * 64) << "shadow is not dark at x " << x;
            }
            previous = alpha;
        }
        EXPECT_GE(previous, 35);
        EXPECT_EQ(image->at(image->width / 2 - 4, image->height - 22), 0xFFFFFFFFu) << "white body";
    }
    // Message box: the blue header band fills rows 20 .. 47 of the card.
    for (int y : {20, 30, 47}) EXPECT_EQ(box.at(30, y), 0xFF00B6E4u) << "row " << y;
    EXPECT_EQ(box.at(30, 48), 0xFFFFFFFFu);
    EXPECT_LT(box.at(30, 19) >> 24, 0xFFu) << "shadow above the band";
    // Track: #F1F1F1 inside, a darker edge in the first drawn row and the first column.
    EXPECT_EQ(track.at(24, 5), 0xFFF1F1F1u);
    EXPECT_LT(Luma(track.at(24, 1)), Luma(track.at(24, 5)));
    EXPECT_LT(Luma(track.at(0, 5)), Luma(track.at(24, 5)));
    // Panel: white.
    EXPECT_EQ(panel.at(10, 8), 0xFFFFFFFFu);
}

TEST(Artwork, GlyphsSitOnTheBannerAndBrightenOnHoverAndPress) {
    Pixels banner, close, minimise;
    ASSERT_TRUE(DecodeResource(119, banner));
    ASSERT_TRUE(DecodeResource(115, close));
    ASSERT_TRUE(DecodeResource(118, minimise));
    // Frame 0 away from the glyph is exactly the banner where the glyph is drawn
    // (window 512 / 536, banner x 492 / 516).
    for (int y : {0, 3, 25, 27}) {
        EXPECT_EQ(minimise.at(1, y), banner.at(492 + 1, y)) << "row " << y;
        EXPECT_EQ(close.at(22, y), banner.at(516 + 22, y)) << "row " << y;
    }
    // Glyph strokes: the centre of the cross and of the bar.
    for (const Pixels* glyph : {&close, &minimise}) {
        SCOPED_TRACE(glyph == &close ? "close" : "minimise");
        uint32_t normal = glyph->at(12, 14), hover = glyph->at(24 + 12, 14), pressed = glyph->at(48 + 12, 14);
        EXPECT_GT(Luma(normal), Luma(banner.at(492, 14)) + 150) << "glyph stands out from the banner";
        EXPECT_EQ(normal & 0xFF, 0xFFu) << "light blue";
        EXPECT_GT(Luma(hover), Luma(normal));
        EXPECT_GT(Luma(pressed), Luma(normal));
    }
    // The title area of the banner (banner x 12..102, y 10..25) is dark enough for white text.
    for (int y = 10; y <= 25; y += 5) {
        for (int x = 12; x <= 102; x += 10) EXPECT_LT(Luma(banner.at(x, y)), 3 * 200) << x << "," << y;
    }
}

TEST(Artwork, ExclamationIconAndProgressFill) {
    Pixels icon, fill;
    ASSERT_TRUE(DecodeResource(125, icon));
    ASSERT_TRUE(DecodeResource(116, fill));
    EXPECT_EQ(icon.at(0, 0) >> 24, 0u);
    EXPECT_EQ(icon.at(29, 30) >> 24, 0u);
    uint32_t ring = icon.at(15, 27);  // below the dot, inside the circle
    EXPECT_EQ(ring >> 24, 0xFFu);
    EXPECT_GT((ring >> 16) & 0xFF, 0xE0u) << "orange: strong red";
    EXPECT_LT(ring & 0xFF, 0x60u) << "orange: little blue";
    EXPECT_EQ(icon.at(15, 12), 0xFFFFFFFFu) << "white stroke";
    // Stripes: along one row the fill alternates between two blues.
    int light = 0, dark = 0;
    for (int x = 0; x < 510; ++x) {
        uint32_t p = fill.at(x, 5);
        EXPECT_GT(p & 0xFF, (p >> 16) & 0xFF) << "blue at " << x;
        if (Luma(p) > 470) ++light;
        if (Luma(p) < 450) ++dark;
    }
    EXPECT_GT(light, 100);
    EXPECT_GT(dark, 100);
}

}  // namespace
