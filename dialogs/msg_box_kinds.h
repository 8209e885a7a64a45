// The kinds of message box: each one's question, where its text and icon sit, and which
// button carries the blue strip.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "context/msg_box_record.h"

struct KindLayout {
    MsgBoxKind kind;
    const WCHAR* text;
    float textRect[4];
    int32_t iconX, iconY;
    bool yesIsPrimary;  // the blue strip is 是; otherwise it is 否
};

// One row per kind; a kind is shown only once it has a row here.
extern const KindLayout kKindLayouts[];
extern const size_t kKindCount;

// The row of `kind`; null for a kind the table does not hold.
const KindLayout* FindKindLayout(MsgBoxKind kind);
