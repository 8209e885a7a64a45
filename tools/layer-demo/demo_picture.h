// The layer demo's picture, shared by the demo and the end-to-end test that checks
// what the screen shows: a rounded card of four coloured bands, opaque on the left
// half and half transparent on the right, fully transparent outside the corners.
#pragma once

#include <cstdint>

namespace layer_demo {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kRadius = 24;

// Straight (not premultiplied) ARGB of the card at (x, y).
inline uint32_t StraightPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return 0;
    // Distance from the nearest corner centre, for the rounded corners.
    int cx = x < kRadius ? kRadius : x > kWidth - 1 - kRadius ? kWidth - 1 - kRadius : x;
    int cy = y < kRadius ? kRadius : y > kHeight - 1 - kRadius ? kHeight - 1 - kRadius : y;
    int dx = x - cx, dy = y - cy;
    if (dx * dx + dy * dy > kRadius * kRadius) return 0;
    static constexpr uint32_t kBands[4] = {0xE04040, 0x40C060, 0x4060E0, 0xE0C040};
    uint32_t rgb = kBands[y * 4 / kHeight];
    uint32_t alpha = x < kWidth / 2 ? 0xFF : 0x80;
    return (alpha << 24) | rgb;
}

// The same pixel premultiplied, as a layered window's bitmap holds it.
inline uint32_t PremultipliedPixel(int x, int y) {
    uint32_t p = StraightPixel(x, y);
    uint32_t a = p >> 24;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
}

}  // namespace layer_demo
