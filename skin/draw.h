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
void DrawLabel(Gdiplus::GpGraphics* graphics, const WCHAR* text, Gdiplus::ARGB color, float x, float y,
               float width, float height);
void FillSolidRect(Gdiplus::GpGraphics* graphics, float x, float y, float width, float height,
                   Gdiplus::ARGB color);
void PresentFrame(HWND window, HDC backBufferDC);
