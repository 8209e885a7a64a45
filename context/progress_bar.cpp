// The two update operations of the progress bar record.
#include "context/progress_bar.h"

namespace {

// Pixel width of the fill image; 0 when it failed to load, so the bar stays empty
// instead of reading through a null image.
int32_t FillImageWidth(const ProgressBar* bar) {
    if (bar->fillImage == nullptr) return 0;
    return static_cast<int32_t>(bar->fillImage->GetWidth());
}

}  // namespace

void setProgressPosition(ProgressBar* bar, int32_t value) {
    const int32_t ceiling = bar->ceiling;
    const int32_t floor = bar->floor;
    int32_t position = value;
    if (value > ceiling) {
        position = ceiling;
    } else if (value < floor) {
        position = floor;
    }
    bar->position = position;

    const int32_t span = bar->rangeMax - bar->rangeMin;
    // An empty range has no fraction; the bar then shows nothing rather than a
    // non-finite value converted to an integer.
    const double fraction = span != 0 ? static_cast<double>(position - bar->rangeMin) / span : 0.0;
    bar->percent = static_cast<int32_t>(fraction * 100);
    bar->fillWidth = static_cast<int32_t>(fraction * FillImageWidth(bar));
}

void setProgressWindow(ProgressBar* bar, float low, float high) {
    if (high < low || low < 0 || high > 1) return;
    // The single-precision fraction is widened before the product: 0.9f is
    // 0.8999999761581421, and 0.8999999761581421 × 510 must truncate to 458. A float
    // product would round up to 459 first.
    bar->ceiling = static_cast<int32_t>(static_cast<double>(high) * bar->rangeMax);
    bar->floor = static_cast<int32_t>(static_cast<double>(low) * bar->rangeMin);
}
