// The damage set of a bitmap: overlapping rectangles merge, the set stays short, and
// every pixel ever added stays covered.
#include <windows.h>

#include <gtest/gtest.h>

#include "gdi32/damage.h"

namespace {

// Coverage is checked point by point: each integer point of r, with right and bottom exclusive,
// must lie in at least one rectangle of the damage, so an empty r has no points and always passes.
bool Covers(const gdi32::Damage& damage, const RECT& r) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            bool in = false;
            for (const RECT& d : damage.rects()) in |= x >= d.left && x < d.right && y >= d.top && y < d.bottom;
            if (!in) return false;
        }
    return true;
}

TEST(Damage, MergesOverlapsKeepsApartRectanglesAndIgnoresEmptyOnes) {
    struct Case {
        const char* what;
        std::vector<RECT> added;
        size_t expectedCount;
    };
    // With exclusive right edges, {0,0,10,10} and {10,0,20,10} share no pixel and stay two
    // rectangles. In the bridge case, the third rectangle overlaps both of the others, so all
    // three end as one.
    const Case cases[] = {
        {"empty rectangles", {RECT{5, 5, 5, 9}, RECT{3, 3, 2, 8}}, 0},
        {"two apart", {RECT{0, 0, 10, 10}, RECT{20, 0, 30, 10}}, 2},
        {"touching edges stay apart", {RECT{0, 0, 10, 10}, RECT{10, 0, 20, 10}}, 2},
        {"overlap merges", {RECT{0, 0, 10, 10}, RECT{5, 5, 15, 15}}, 1},
        {"a bridge merges a chain", {RECT{0, 0, 4, 4}, RECT{10, 0, 14, 4}, RECT{2, 1, 12, 3}}, 1},
        {"the same rectangle each tick", {RECT{1, 1, 9, 9}, RECT{1, 1, 9, 9}, RECT{1, 1, 9, 9}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gdi32::Damage damage;
        for (const RECT& r : c.added) damage.add(r);
        EXPECT_EQ(c.expectedCount, damage.rects().size());
        // Coverage is checked even where rectangles merged, since merging may grow a rectangle but
        // must never drop an added pixel.
        for (const RECT& r : c.added) EXPECT_TRUE(Covers(damage, r));
    }
}

TEST(Damage, ManyScatteredRectanglesStayFewAndCovered) {
    gdi32::Damage damage;
    std::vector<RECT> added;
    for (int i = 0; i < 40; ++i) {
        // Positions step by 37 and 53 modulo 500 and 300, with sizes of 3 to 7 by 2 to 4. For
        // example, i = 1 gives {37, 53, 41, 56}, so the rectangles scatter instead of overlapping.
        RECT r{(i * 37) % 500, (i * 53) % 300, (i * 37) % 500 + 3 + i % 5, (i * 53) % 300 + 2 + i % 3};
        added.push_back(r);
        damage.add(r);
        // The bound is checked after every add, not only at the end.
        EXPECT_LE(damage.rects().size(), gdi32::Damage::kMaxRects);
    }
    for (const RECT& r : added) EXPECT_TRUE(Covers(damage, r));
}

}  // namespace
