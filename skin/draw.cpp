// Drawing primitives shared by both skinned windows: an element's frame and caption, a
// line of text, a solid fill, and pushing a back buffer to its layered window. Every
// call creates its GDI+ objects and deletes them before it returns; statuses are
// ignored, so a failed draw only leaves its part missing from the frame.
#include "skin/draw.h"

#include "skin/gdiplus_handle.h"

using namespace Gdiplus;

std::wstring textFontFamily = L"微软雅黑";
std::wstring fallbackFontFamily = L"宋体";

namespace {

// Draws `text` in the program's font into the rectangle, centred vertically. Draws
// nothing when neither family can be created.
void DrawText(GpGraphics* graphics, const WCHAR* text, ARGB color, float x, float y, float width,
              float height, StringAlignment alignment) {
    GpFontFamily* family = nullptr;
    DllExports::GdipCreateFontFamilyFromName(textFontFamily.c_str(), nullptr, &family);
    if (!family) {
        DllExports::GdipCreateFontFamilyFromName(fallbackFontFamily.c_str(), nullptr, &family);
    }
    if (!family) return;
    GpFont* font = nullptr;
    DllExports::GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);
    GpStringFormat* format = nullptr;
    DllExports::GdipCreateStringFormat(0, 0, &format);
    DllExports::GdipSetStringFormatAlign(format, alignment);
    DllExports::GdipSetStringFormatLineAlign(format, StringAlignmentCenter);
    GpSolidFill* brush = nullptr;
    DllExports::GdipCreateSolidFill(color, &brush);
    if (font && format && brush) {
        const RectF layout(x, y, width, height);
        DllExports::GdipDrawString(graphics, text, -1, font, &layout, format, brush);
    }
    DllExports::GdipDeleteFontFamily(family);
    if (brush) DllExports::GdipDeleteBrush(brush);
    if (format) DllExports::GdipDeleteStringFormat(format);
    if (font) DllExports::GdipDeleteFont(font);
}

}  // namespace

void DrawElement(GpGraphics* graphics, const SkinElement* element) {
    if (!element->active || !element->laidOut) return;
    DllExports::GdipDrawImageRectRectI(graphics, NativeImage(element->image), element->x,
                                       element->y, element->width, element->height,
                                       element->frameX, element->frameY, element->frameWidth,
                                       element->frameHeight, UnitPixel, nullptr, nullptr, nullptr);
    if (lstrlenW(element->caption) == 0) return;
    DrawText(graphics, element->caption, element->captionColor, static_cast<float>(element->x),
             static_cast<float>(element->y), static_cast<float>(element->width),
             static_cast<float>(element->height), StringAlignmentCenter);
}

void DrawImageAtOwnSize(GpGraphics* graphics, Image* image, INT x, INT y) {
    GpImage* native = NativeImage(image);
    UINT width = 0, height = 0;
    DllExports::GdipGetImageWidth(native, &width);
    DllExports::GdipGetImageHeight(native, &height);
    DllExports::GdipDrawImageRectI(graphics, native, x, y, static_cast<INT>(width),
                                   static_cast<INT>(height));
}

void DrawLabel(GpGraphics* graphics, const WCHAR* text, ARGB color, float x, float y, float width,
               float height) {
    if (!text) return;
    DrawText(graphics, text, color, x, y, width, height, StringAlignmentNear);
}

void FillSolidRect(GpGraphics* graphics, float x, float y, float width, float height, ARGB color) {
    GpSolidFill* brush = nullptr;
    DllExports::GdipCreateSolidFill(color, &brush);
    if (!brush) return;
    DllExports::GdipFillRectangle(graphics, brush, x, y, width, height);
    DllExports::GdipDeleteBrush(brush);
}

void PresentFrame(HWND window, HDC backBufferDC) {
    HDC windowDC = GetDC(window);
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
    POINT source = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // No destination position: a window dragged meanwhile keeps its place.
    UpdateLayeredWindow(window, windowDC, nullptr, &size, backBufferDC, &source, 0xFFFFFF, &blend,
                        ULW_ALPHA);
    if (windowDC) ReleaseDC(window, windowDC);
}
