// Graphics device interface: memory device contexts, 32-bit compatible bitmaps and DIB sections, stock
// objects and the blend description of layered windows.
#pragma once

#include "windef.h"

// Red goes in the low byte and blue in the third: RGB(0x12, 0x34, 0x56) is 0x00563412, and
// GetRValue, GetGValue and GetBValue take the bytes back out.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH

// Object types (GetObjectType).
#define OBJ_BRUSH 2
#define OBJ_DC 3
// GetObjectType returns one of these, for example OBJ_MEMDC for a CreateCompatibleDC result and
// OBJ_DC for a GetDC result.
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// HGDI_ERROR has every bit set, so it is a failure value distinct from NULL.
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)

// Blend description of UpdateLayeredWindow.
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

// With AC_SRC_ALPHA in AlphaFormat, per-pixel alpha is used and the source is expected to be
// premultiplied; a SourceConstantAlpha of 255 leaves it unscaled.
typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

// GetObjectW fills this for a bitmap handle; bmBits is set only for DIB sections.
typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Device-independent bitmaps (CreateDIBSection). A negative biHeight means top-down rows.
#define BI_RGB 0L
// With DIB_RGB_COLORS, bmiColors holds literal RGBQUAD values; with DIB_PAL_COLORS it holds
// indexes into the selected palette.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// biSize must be sizeof(BITMAPINFOHEADER). A 32-bit row is biWidth * 4 bytes with no padding, so a
// bitmap 100 pixels wide has 400-byte rows.
typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // bmiColors is declared with one entry; with BI_RGB at 32 bits per pixel, no colour table is
    // read.
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

extern "C" {
HGDIOBJ WINAPI GetStockObject(int i);
HDC WINAPI CreateCompatibleDC(HDC hdc);
BOOL WINAPI DeleteDC(HDC hdc);
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// ppvBits receives the pixel memory, which the bitmap owns until DeleteObject; call GdiFlush
// before touching it after drawing.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                DWORD offset);
BOOL WINAPI GdiFlush(void);
// SelectObject returns the object it replaced; select that back in before deleting the DC or the
// bitmap that was selected.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
DWORD WINAPI GetObjectType(HGDIOBJ h);
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);
}
