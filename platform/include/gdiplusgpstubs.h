// The native object types behind the flat API. Callers only hold pointers to them.
// Part of gdiplus.h; included inside namespace Gdiplus.
#pragma once

class GpGraphics {};
class GpImage {};
class GpBitmap : public GpImage {};
class GpBrush {};
class GpSolidFill : public GpBrush {};
class GpFontFamily {};
class GpFont {};
class GpFontCollection {};
class GpStringFormat {};
class GpImageAttributes {};

typedef Status GpStatus;
typedef Rect GpRect;
