// The bitmap behind a layered window's back buffer.
#pragma once

#include <windows.h>

// A top-down 32-bit DIB section of width x height, zero-filled (transparent). GDI+ draws
// into it through a DC with alpha kept, which a compatible bitmap does not do on Windows
// (opaque colours would come out with alpha 0 and leave holes in the layered window).
// NULL when it cannot be made.
HBITMAP CreateBackBufferBitmap(HDC dc, int width, int height);
