// GDI+ memory allocation. Part of gdiplus.h; included inside namespace Gdiplus::DllExports.
#pragma once

extern "C" {
void* WINGDIPAPI GdipAlloc(size_t size);
void WINGDIPAPI GdipFree(void* ptr);
}
