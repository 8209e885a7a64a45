// The frame a display keeps for a window, updated from presented pixels and their damage.
#pragma once

#include <cstdint>
#include <vector>

#include "display/driver.h"

namespace display {

class HeldFrame {
public:
    // Brings the held frame up to `pixels`. The whole frame is read when there is no damage
    // list, nothing is held yet or the size changed; else only the damaged rectangles.
    // Returns the rectangles whose pixels really changed (rows that stayed the same are
    // left out), or the whole frame when it was read whole. Without `findChanges` damaged
    // rows are copied without comparing them and come back as changed.
    Damage update(const Pixels& pixels, const Damage* damage, bool findChanges = true);

    bool empty() const { return pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint32_t>& pixels() const { return pixels_; }
    // Pixels read from presented frames so far (a measure of the copying done).
    uint64_t pixelsRead() const { return pixelsRead_; }

private:
    std::vector<uint32_t> pixels_;  // premultiplied ARGB, tightly packed
    int width_ = 0;
    int height_ = 0;
    uint64_t pixelsRead_ = 0;
};

// Adds `rect` to `pending`, keeping the list short: past a few rectangles they collapse into
// their bounding box. Used for damage that waits to be sent.
void AddPending(Damage& pending, const Rect& rect);

}  // namespace display
