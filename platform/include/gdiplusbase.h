// Base of the GDI+ object classes: their memory comes from GdipAlloc and goes back
// through GdipFree. Part of gdiplus.h; included inside namespace Gdiplus.
#pragma once

class GdiplusBase {
public:
    void operator delete(void* in_pVoid) { DllExports::GdipFree(in_pVoid); }
    void* operator new(size_t in_size) noexcept { return DllExports::GdipAlloc(in_size); }
    void operator delete[](void* in_pVoid) { DllExports::GdipFree(in_pVoid); }
    void* operator new[](size_t in_size) noexcept { return DllExports::GdipAlloc(in_size); }
};
