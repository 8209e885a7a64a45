// CreateDIBSection: a bitmap whose pixels the caller reads and writes directly.
//
// The layer makes the one kind the program draws into with alpha: 32 bits per pixel,
// BI_RGB, top-down (negative biHeight), colours as RGB (DIB_RGB_COLORS), memory of its own
// (no file mapping). Each pixel is a DWORD 0xAARRGGBB (bytes B, G, R, A), rows of exactly
// width * 4 bytes, zero-filled, as on Windows. Other formats are refused, not imitated.
#include <windows.h>

#include <cstring>

#include "gdi32/gdi_objects.h"

namespace {

// Larger bitmaps are refused rather than risking an allocation of many gigabytes.
constexpr LONG kMaxDimension = 16384;

bool IsSupportedHeader(const BITMAPINFOHEADER& header) {
    return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biPlanes == 1 && header.biBitCount == 32 &&
           header.biCompression == BI_RGB && header.biWidth > 0 && header.biHeight < 0;
}

}  // namespace

// NULL with ERROR_INVALID_PARAMETER for a missing or unsupported description (see above)
// or a section handle, ERROR_INVALID_HANDLE for a DC that is not one (hdc may be NULL),
// ERROR_NOT_ENOUGH_MEMORY for a size that cannot be had. On success *ppvBits (when given)
// points at the first pixel of the top row; on failure it is set to NULL.
extern "C" HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                           HANDLE hSection, DWORD offset) {
    if (ppvBits != nullptr) *ppvBits = nullptr;
    if (pbmi == nullptr || usage != DIB_RGB_COLORS || hSection != nullptr || !IsSupportedHeader(pbmi->bmiHeader)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (hdc != nullptr && !gdi32::IsDC(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const LONG width = pbmi->bmiHeader.biWidth;
    const LONG height = -pbmi->bmiHeader.biHeight;
    if (width > kMaxDimension || height > kMaxDimension) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto object = std::make_shared<gdi32::Object>();
    object->kind = gdi32::Kind::Bitmap;
    object->dibSection = true;
    object->width = width;
    object->height = height;
    object->stride = width * 4;
    const size_t bytes = static_cast<size_t>(object->stride) * static_cast<size_t>(height);
    auto* pixels = static_cast<uint32_t*>(std::aligned_alloc(16, (bytes + 15) & ~size_t{15}));
    if (pixels == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memset(pixels, 0, bytes);
    object->pixels.reset(pixels);
    HBITMAP bitmap = static_cast<HBITMAP>(gdi32::AddObject(object));
    if (ppvBits != nullptr) *ppvBits = pixels;
    return bitmap;
}

// Drawing here is never batched: whatever was drawn is already in the bits.
extern "C" BOOL WINAPI GdiFlush(void) { return TRUE; }
