// Skin element: one button or glyph of a skinned window — its rectangle, State strip
// (four frames side by side: Normal, Hover, Pressed, Disabled), caption, click action
// and visual state — and the pointer rules that move it between states.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>

enum PointerKind { PointerMove = 0, PointerDown = 1, PointerUp = 2 };
enum VisualState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

typedef void (*ClickAction)(void* context);

struct SkinElement {
    bool laidOut;
    int32_t x, y, width, height;
    Gdiplus::Image* image;  // the State strip; not owned
    ClickAction onClick;
    void* clickContext;
    WCHAR caption[256];
    Gdiplus::ARGB captionColor;
    int32_t frameX, frameY, frameWidth, frameHeight;
    int32_t frameStep;
    int32_t visualState;
    bool active;
};

void InitElement(SkinElement* element);
bool LayoutElement(SkinElement* element, Gdiplus::Image* image, int32_t x, int32_t y, int32_t width,
                   int32_t height, ClickAction onClick, void* clickContext);
bool LayoutCaptionedElement(SkinElement* element, Gdiplus::Image* image, int32_t x, int32_t y,
                            int32_t width, int32_t height, const WCHAR* caption,
                            Gdiplus::ARGB captionColor, ClickAction onClick, void* clickContext);
bool ElementContains(const SkinElement* element, int32_t px, int32_t py);
void SelectFrame(SkinElement* element, int32_t state);
bool HandlePointer(SkinElement* element, int32_t px, int32_t py, int kind);
