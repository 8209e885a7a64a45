// Drawing primitives shared by both skinned windows. Each creates and deletes its GDI+
// objects per call; statuses are ignored.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include "skin/skin_element.h"

void DrawElement(Gdiplus::GpGraphics* graphics, const SkinElement* element);
void DrawLabel(Gdiplus::GpGraphics* graphics, const WCHAR* text, Gdiplus::ARGB color, float x, float y,
               float width, float height);
void FillSolidRect(Gdiplus::GpGraphics* graphics, float x, float y, float width, float height,
                   Gdiplus::ARGB color);
void PresentFrame(HWND window, HDC backBufferDC);
