// Damage: the part of a bitmap that drawing touched since it was last presented.
//
// Every drawing call on a DC's surface (GDI+ fills, image draws and text on a memory DC)
// adds its clipped bounding rectangle to the selected bitmap's damage. UpdateLayeredWindow
// takes the damage when it presents the bitmap, so the display copies and sends only what
// may have changed. Each take has a process-wide serial: a window that presented the same
// bitmap at the previous take can rely on the damage; any other window needs everything.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace gdi32 {

// A small set of rectangles (bitmap pixels, right and bottom exclusive). Overlapping
// rectangles merge, and past kMaxRects the two whose union wastes least merge, so the
// set stays cheap to keep and to walk while covering every touched pixel.
// Kept in place, so adding never allocates: drawing reports its damage as it ends (in a
// destructor), where running out of memory could not be reported.
class Damage {
public:
    static constexpr size_t kMaxRects = 8;

    void add(RECT rect);  // empty rectangles are ignored
    void clear() { count_ = 0; }
    bool empty() const { return count_ == 0; }
    std::span<const RECT> rects() const { return {rects_.data(), count_}; }

private:
    void erase(size_t index);

    std::array<RECT, kMaxRects + 1> rects_{};
    size_t count_ = 0;
};

// Adds `rect`, clipped to the bitmap, to its damage. Does nothing for a handle that is no
// longer a bitmap with pixels.
void AddDamage(HGDIOBJ bitmap, RECT rect);

// What one take hands over: the damage since the previous take, and that take's serial
// (0 when there was none). `serial` names this take.
struct DamageTake {
    Damage damage;
    uint64_t previousSerial = 0;
    uint64_t serial = 0;
};

// Takes and clears the bitmap's damage; false for a handle that is not a bitmap.
bool TakeDamage(HGDIOBJ bitmap, DamageTake* take);

}  // namespace gdi32
