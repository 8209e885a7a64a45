// The kinds of message box: each one's question, where its text and icon sit, and which
// button carries the blue strip.
#pragma once

#include <windows.h>

#include <cstdint>

struct KindLayout {
    const WCHAR* text;
    float textRect[4];
    int32_t iconX, iconY;
    bool yesIsPrimary;  // the blue strip is 是; otherwise it is 否
};

extern const KindLayout kKindLayouts[3];
