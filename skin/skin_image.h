// Skin images: PNG resources decoded unchanged, and nine-slice templates stretched
// once into State strips.
#pragma once

#include <windows.h>
#include <gdiplus.h>

// Decodes PNG resource `id` (type "png") of `module`; null when the resource is missing.
Gdiplus::Image* LoadSkinImage(HMODULE module, int id);

// Stretches each of `frameCount` template frames into a targetWidth / frameCount wide
// frame of a new 32-bit ARGB bitmap, keeping the fixed border pieces. Null when the
// template's or the target's width is not a multiple of frameCount. The template stays
// the caller's.
Gdiplus::Bitmap* BuildStateStrip(Gdiplus::Image* templateImage, int targetWidth, int targetHeight,
                                 int top, int left, int right, int bottom, int frameCount);
