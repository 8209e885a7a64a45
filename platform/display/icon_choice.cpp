// Which of an icon's images a notification area shows (see icon_choice.h).
#include "display/icon_choice.h"

#include <algorithm>
#include <cstdlib>

namespace display {

// Images without a positive width and height are skipped, so null comes back only when none is
// usable; the longer side is matched to size.
const IconImage* NearestIconImage(const std::vector<IconImage>& images, int size) {
    const IconImage* best = nullptr;
    for (const IconImage& image : images) {
        if (image.width <= 0 || image.height <= 0) continue;
        int side = std::max(image.width, image.height);
        if (best == nullptr) {
            best = &image;
            continue;
        }
        int bestSide = std::max(best->width, best->height);
        int distance = std::abs(side - size), bestDistance = std::abs(bestSide - size);
        // Ties go to the bigger image: for size 24, sides 16 and 32 are both 8 away and 32 wins.
        if (distance < bestDistance || (distance == bestDistance && side > bestSide)) best = &image;
    }
    return best;
}

}  // namespace display
