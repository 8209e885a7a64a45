// The frame a display keeps for a window (see held_frame.h).
#include "display/held_frame.h"

#include <algorithm>
#include <cstring>

namespace display {
namespace {

// Once more than this many rectangles wait, AddPending merges them all into their bounding box.
constexpr size_t kMaxPending = 8;

// `rect` clipped to a width x height frame; empty when nothing is left.
Rect Clip(const Rect& rect, int width, int height) {
    // Negative sizes count as zero; e.g. {-5, 2, 20, 10} in a 10x10 frame gives left 0, right
    // min(15, 10) = 10, bottom min(12, 10) = 10, so {0, 2, 10, 8}.
    int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    int right = std::min(rect.x + std::max(rect.width, 0), width);
    int bottom = std::min(rect.y + std::max(rect.height, 0), height);
    if (right <= left || bottom <= top) return Rect{};
    return Rect{left, top, right - left, bottom - top};
}

}  // namespace

Damage HeldFrame::update(const Pixels& pixels, const Damage* damage, bool findChanges) {
    const auto* base = reinterpret_cast<const unsigned char*>(pixels.data);
    // In each of these cases there is nothing valid to compare against, so the frame is replaced
    // and reported whole.
    if (damage == nullptr || pixels_.empty() || width_ != pixels.width || height_ != pixels.height) {
        width_ = pixels.width;
        height_ = pixels.height;
        pixels_.resize(static_cast<size_t>(width_) * height_);
        for (int y = 0; y < height_; ++y) {
            // Copied row by row because the source stride may exceed width * 4, while the held
            // frame is tightly packed.
            std::memcpy(&pixels_[static_cast<size_t>(y) * width_], base + static_cast<size_t>(y) * pixels.stride,
                        static_cast<size_t>(width_) * 4);
        }
        pixelsRead_ += static_cast<uint64_t>(width_) * height_;
        return Damage{Rect{0, 0, width_, height_}};
    }
    Damage changed;
    for (const Rect& wanted : *damage) {
        Rect rect = Clip(wanted, width_, height_);
        if (rect.width == 0) continue;
        // Only the first and last changed rows are tracked, so the reported rectangle also spans
        // any unchanged rows between them.
        int firstChanged = -1, lastChanged = -1;
        const size_t bytes = static_cast<size_t>(rect.width) * 4;
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * pixels.stride) + rect.x;
            uint32_t* dst = &pixels_[static_cast<size_t>(y) * width_ + rect.x];
            if (findChanges && std::memcmp(dst, src, bytes) == 0) continue;
            std::memcpy(dst, src, bytes);
            if (firstChanged < 0) firstChanged = y;
            lastChanged = y;
        }
        // The whole clipped rectangle counts as read, since comparing a row reads it even when
        // nothing is copied.
        pixelsRead_ += static_cast<uint64_t>(rect.width) * rect.height;
        if (firstChanged >= 0) changed.push_back(Rect{rect.x, firstChanged, rect.width, lastChanged - firstChanged + 1});
    }
    return changed;
}

void AddPending(Damage& pending, const Rect& rect) {
    if (rect.width <= 0 || rect.height <= 0) return;
    pending.push_back(rect);
    // Up to kMaxPending rectangles stay separate; the ninth collapses the list into one box.
    if (pending.size() <= kMaxPending) return;
    int left = pending[0].x, top = pending[0].y;
    int right = left + pending[0].width, bottom = top + pending[0].height;
    for (const Rect& r : pending) {
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    pending.assign(1, Rect{left, top, right - left, bottom - top});
}

}  // namespace display
