// GDI+ subset of the Linux Win32 layer: the flat API and the classes Image, Bitmap, Brush
// and SolidBrush, drawn with Cairo and Pango. As on Windows, include <windows.h> (which
// brings IStream through ole2.h) before this header.
#pragma once

#include "windef.h"
#include "objidl.h"

#include <cstddef>

#define WINGDIPAPI WINAPI
#define GDIPCONST const

namespace Gdiplus {
namespace DllExports {
#include "gdiplusmem.h"
}  // namespace DllExports

#include "gdiplusbase.h"
#include "gdiplusenums.h"
#include "gdiplustypes.h"
#include "gdiplusinit.h"
#include "gdipluspixelformats.h"
#include "gdiplusimaging.h"
#include "gdipluscolor.h"
#include "gdiplusgpstubs.h"

namespace DllExports {
#include "gdiplusflat.h"
}  // namespace DllExports

#include "gdiplusheaders.h"
}  // namespace Gdiplus
