// Drawing primitives shared by both skinned windows. Each creates and deletes its GDI+
// objects per call; statuses are ignored.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <string>

#include "skin/skin_element.h"

// The text font: textFontFamily, or fallbackFontFamily where GDI+ cannot create the
// first; 12 pixels, regular. Set when the program starts ("微软雅黑" and "宋体").
extern std::wstring textFontFamily;
extern std::wstring fallbackFontFamily;

void DrawElement(Gdiplus::GpGraphics* graphics, const SkinElement* element);
// Draws `image` with its top-left corner at (x, y), one image pixel per window pixel. (GDI+
// draws an image given no size at its physical size, scaled by the device's DPI over the
// image's resolution: on a 120 or 144 DPI desktop it would grow.)
void DrawImageAtOwnSize(Gdiplus::GpGraphics* graphics, Gdiplus::Image* image, INT x, INT y);
void DrawLabel(Gdiplus::GpGraphics* graphics, const WCHAR* text, Gdiplus::ARGB color, float x, float y,
               float width, float height);
void FillSolidRect(Gdiplus::GpGraphics* graphics, float x, float y, float width, float height,
                   Gdiplus::ARGB color);
void PresentFrame(HWND window, HDC backBufferDC);
