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

// BuildStateStrip of PNG resource `id` of `module`, the template released again; null
// when the resource is missing or the strip cannot be built.
Gdiplus::Bitmap* LoadStateStrip(HMODULE module, int id, int targetWidth, int targetHeight, int top, int left,
                                int right, int bottom, int frameCount);

// The state strip of a button `buttonWidth` wide from button template `id`: its four
// frames side by side, kButtonHeight high, the two-pixel side borders kept.
Gdiplus::Bitmap* LoadButtonStrip(HMODULE module, int id, int buttonWidth);
