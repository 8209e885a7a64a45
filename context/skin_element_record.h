// The Skin element record: one button or glyph of a skinned window — its rectangle, State
// strip (four frames side by side: Normal, Hover, Pressed, Disabled), caption, click action
// and visual state. The code that lays it out and moves it between states is in skin/.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>

enum PointerKind { PointerMove = 0, PointerDown = 1, PointerUp = 2 };
enum VisualState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

typedef void (*ClickAction)(void* context);

// A new record is the empty element: not laid out, not drawn, never hit.
struct SkinElement {
    bool laidOut = false;
    int32_t x = 0, y = 0, width = 0, height = 0;
    Gdiplus::Image* image = nullptr;  // the State strip; not owned
    ClickAction onClick = nullptr;
    void* clickContext = nullptr;
    WCHAR caption[256] = {};
    Gdiplus::ARGB captionColor = 0;
    int32_t frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
    int32_t frameStep = 0;
    int32_t visualState = Normal;
    bool active = true;
};
