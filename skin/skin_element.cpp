// Skin elements: layout, hit test, frame selection and the pointer rules that move an
// element between Normal, Hover and Pressed. Runs on the thread of the owning window.
#include "skin/skin_element.h"

#include <cstring>

#include "skin/gdiplus_handle.h"

using namespace Gdiplus;

void InitElement(SkinElement* element) { *element = SkinElement(); }

bool LayoutElement(SkinElement* element, Image* image, int32_t x, int32_t y, int32_t width,
                   int32_t height, ClickAction onClick, void* clickContext) {
    // A strip that failed to load leaves the element empty: not drawn, never hit.
    if (!image || element->laidOut) return false;
    element->x = x;
    element->y = y;
    element->width = width;
    element->height = height;
    element->laidOut = true;
    element->image = image;
    // Every strip is taken as four frames, whatever count it was built with.
    UINT stripWidth = 0, stripHeight = 0;
    DllExports::GdipGetImageWidth(NativeImage(image), &stripWidth);
    DllExports::GdipGetImageHeight(NativeImage(image), &stripHeight);
    element->frameStep = static_cast<int32_t>(stripWidth / 4u);
    element->frameWidth = element->frameStep;
    element->frameX = 0;
    element->frameY = 0;
    element->frameHeight = static_cast<int32_t>(stripHeight);
    element->onClick = onClick;
    element->clickContext = clickContext;
    return true;
}

bool LayoutCaptionedElement(SkinElement* element, Image* image, int32_t x, int32_t y, int32_t width,
                            int32_t height, const WCHAR* caption, ARGB captionColor,
                            ClickAction onClick, void* clickContext) {
    if (!LayoutElement(element, image, x, y, width, height, onClick, clickContext)) return false;
    std::memset(element->caption, 0, sizeof(element->caption));
    // At most 255 units: a longer caption is cut rather than overrunning the field.
    if (caption && lstrlenW(caption) < 256) {
        lstrcpyW(element->caption, caption);
    } else if (caption) {
        std::memcpy(element->caption, caption, 255 * sizeof(WCHAR));
    }
    element->captionColor = captionColor;
    return true;
}

bool ElementContains(const SkinElement* element, int32_t px, int32_t py) {
    // Strict on both sides: the left column and the top row lie outside, the right
    // column x + width - 1 and the bottom row y + height - 1 inside.
    const int64_t right = static_cast<int64_t>(element->x) + element->width;
    const int64_t bottom = static_cast<int64_t>(element->y) + element->height;
    return element->x < px && px < right && element->y < py && py < bottom;
}

void SelectFrame(SkinElement* element, int32_t state) {
    if (state < Normal || state > Disabled) return;
    element->frameX = state * element->frameStep;
}

bool HandlePointer(SkinElement* element, int32_t px, int32_t py, int kind) {
    if (!element->active || element->visualState == Disabled) return false;
    const bool inside = ElementContains(element, px, py);
    const int32_t old = element->visualState;
    int32_t next = old;
    bool click = false;
    switch (kind) {
    case PointerMove:
        // A held button keeps its pressed look until the release, also outside.
        if (old != Pressed) next = inside ? Hover : Normal;
        break;
    case PointerDown:
        next = inside ? Pressed : Normal;
        break;
    case PointerUp:
        if (inside && old == Pressed) {
            next = Hover;
            click = true;
        } else {
            next = Normal;
        }
        break;
    default:
        break;
    }
    if (next != old) {
        element->visualState = next;
        SelectFrame(element, next);
    }
    if (click && element->onClick) {
        // The action may run a modal loop that repaints meanwhile: show Normal first.
        element->visualState = Normal;
        SelectFrame(element, Normal);
        element->onClick(element->clickContext);
    }
    return inside;
}
