// Damage rectangles of bitmaps (see damage.h).
#include "gdi32/damage.h"

#include <algorithm>
#include <atomic>

#include "gdi32/gdi_objects.h"

namespace gdi32 {
namespace {

// The test is strict: rectangles that only share an edge, such as {0,0,10,10} and {10,0,20,10},
// stay separate.
bool Overlaps(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Computed in long long so large products cannot overflow.
long long Area(const RECT& r) { return static_cast<long long>(r.right - r.left) * (r.bottom - r.top); }

// The first take gets serial 1, so 0 can mean that no take happened.
std::atomic<uint64_t> lastSerial{0};

}  // namespace

// Shifts later rectangles down, keeping their order.
void Damage::erase(size_t index) {
    for (size_t i = index + 1; i < count_; ++i) rects_[i - 1] = rects_[i];
    --count_;
}

void Damage::add(RECT rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    // Absorb every rectangle the new one overlaps, until none is left to absorb.
    for (bool merged = true; merged;) {
        merged = false;
        // The scan restarts after each merge, because the grown rectangle may now overlap
        // rectangles already passed.
        for (size_t i = 0; i < count_; ++i) {
            if (!Overlaps(rects_[i], rect)) continue;
            rect = Union(rects_[i], rect);
            erase(i);
            merged = true;
            break;
        }
    }
    // count_ was at most kMaxRects and merges only lower it, so the extra slot always fits this
    // append.
    rects_[count_++] = rect;
    while (count_ > kMaxRects) {
        size_t bestA = 0, bestB = 1;
        long long bestWaste = -1;
        for (size_t a = 0; a < count_; ++a) {
            for (size_t b = a + 1; b < count_; ++b) {
                // Waste is the area the union adds. For example, 10x10 squares at x=0 and x=20
                // give 300 - 100 - 100 = 100.
                long long waste = Area(Union(rects_[a], rects_[b])) - Area(rects_[a]) - Area(rects_[b]);
                if (bestWaste < 0 || waste < bestWaste) {
                    bestWaste = waste;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        RECT joined = Union(rects_[bestA], rects_[bestB]);
        // bestB is greater than bestA, so it is erased first; erasing bestA first would shift
        // bestB.
        erase(bestB);
        erase(bestA);
        // This leaves kMaxRects - 1 rectangles, so the nested add ends with at most kMaxRects and
        // the loop stops.
        add(joined);  // the union may now overlap others
    }
}

void AddDamage(HGDIOBJ bitmap, RECT rect) {
    WithBitmap(bitmap, [&](Object& object) {
        if (!object.pixels) return;
        // A rectangle entirely outside the bitmap clamps to an empty one, which add ignores.
        rect.left = std::max(rect.left, LONG{0});
        rect.top = std::max(rect.top, LONG{0});
        rect.right = std::min(rect.right, static_cast<LONG>(object.width));
        rect.bottom = std::min(rect.bottom, static_cast<LONG>(object.height));
        object.damage.add(rect);
    });
}

bool TakeDamage(HGDIOBJ bitmap, DamageTake* take) {
    return WithBitmap(bitmap, [&](Object& object) {
        // The copy, the serial swap and the clear all happen under the table lock, so no damage
        // added in between is lost.
        take->damage = object.damage;
        take->previousSerial = object.damageSerial;
        take->serial = object.damageSerial = ++lastSerial;
        object.damage.clear();
    });
}

}  // namespace gdi32
