// Skin element: laying out a button or glyph (the record is context/skin_element_record.h)
// and the pointer rules that move it between states.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>

#include "context/skin_element_record.h"

void InitElement(SkinElement* element);
bool LayoutElement(SkinElement* element, Gdiplus::Image* image, int32_t x, int32_t y, int32_t width,
                   int32_t height, ClickAction onClick, void* clickContext);
bool LayoutCaptionedElement(SkinElement* element, Gdiplus::Image* image, int32_t x, int32_t y,
                            int32_t width, int32_t height, const WCHAR* caption,
                            Gdiplus::ARGB captionColor, ClickAction onClick, void* clickContext);
bool ElementContains(const SkinElement* element, int32_t px, int32_t py);
void SelectFrame(SkinElement* element, int32_t state);
bool HandlePointer(SkinElement* element, int32_t px, int32_t py, int kind);
