// The progress bar record: a position clamped into [floor, ceiling] of the range
// [rangeMin, rangeMax], with the derived percent and fill width. Changed only through
// setProgressPosition and setProgressWindow. The download's progress report writes it
// under progressLock; the worker's run start and the animation tick write it without
// the lock, so every numeric field is a relaxed atomic word.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>

#include "context/relaxed.h"

struct ProgressBar {
    Relaxed<int32_t> x{0}, y{0}, width{0}, height{0};
    Gdiplus::Image* trackImage = nullptr;
    Gdiplus::Image* fillImage = nullptr;
    Gdiplus::Image* overlayImage = nullptr;
    Relaxed<int32_t> position{0};
    Relaxed<int32_t> rangeMax{100};
    Relaxed<int32_t> rangeMin{0};
    Relaxed<int32_t> ceiling{100};
    Relaxed<int32_t> floor{0};
    Relaxed<int32_t> step{10};
    Relaxed<int32_t> fillWidth{0};
    Relaxed<int32_t> percent{0};
    Relaxed<uint8_t> enabled{1};
    Relaxed<uint8_t> visible{0};
};

// Clamps value into [floor, ceiling], then derives percent and fillWidth from it.
void setProgressPosition(ProgressBar* bar, int32_t value);

// Sets ceiling = high × rangeMax and floor = low × rangeMin (both truncated); does
// nothing when high < low, low < 0 or high > 1.
void setProgressWindow(ProgressBar* bar, float low, float high);
