// The flat-API handle inside a GDI+ image object.
//
// The program draws through the flat functions but owns its images as
// Gdiplus::Image / Gdiplus::Bitmap objects, so that deleting one disposes it.
#pragma once

#include <windows.h>
#include <gdiplus.h>

// The image's GDI+ handle; null for a null image.
Gdiplus::GpImage* NativeImage(Gdiplus::Image* image);
