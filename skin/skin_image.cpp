// Skin images: PNG resources decoded by GDI+ from a copy in global memory, and
// nine-slice templates stretched once, at load time, into State strips.
#include "skin/skin_image.h"

#include <objbase.h>

#include <cstring>

#include "context/skin_resources.h"
#include "skin/gdiplus_handle.h"

using namespace Gdiplus;

Image* LoadSkinImage(HMODULE module, int id) {
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"png");
    if (!resource) return nullptr;
    const DWORD size = SizeofResource(module, resource);
    HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded) return nullptr;
    const void* bytes = LockResource(loaded);
    if (!bytes || size == 0) {
        FreeResource(loaded);
        return nullptr;
    }
    // GDI+ may decode lazily from the stream, so the block outlives this call: it is
    // never freed.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    void* copy = block ? GlobalLock(block) : nullptr;
    if (!copy) {
        if (block) GlobalFree(block);
        FreeResource(loaded);
        return nullptr;
    }
    std::memcpy(copy, bytes, size);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, FALSE, &stream);
    // The decode status is not examined: a broken PNG gives an image whose later
    // calls fail with a status that the drawing ignores.
    Image* image = stream ? new Image(stream) : nullptr;
    GlobalUnlock(block);
    if (stream) stream->Release();
    FreeResource(loaded);
    return image;
}

namespace {

struct Piece {
    int srcX, srcY, srcWidth, srcHeight;
    int dstX, dstY, dstWidth, dstHeight;
};

}  // namespace

Bitmap* BuildStateStrip(Image* templateImage, int targetWidth, int targetHeight, int top, int left,
                        int right, int bottom, int frameCount) {
    // Nothing to stretch from, or no frames to lay out.
    if (!templateImage || frameCount <= 0 || targetWidth <= 0 || targetHeight <= 0) return nullptr;
    UINT templateWidth = 0, templateHeight = 0;
    DllExports::GdipGetImageWidth(NativeImage(templateImage), &templateWidth);
    DllExports::GdipGetImageHeight(NativeImage(templateImage), &templateHeight);
    if (templateWidth % static_cast<UINT>(frameCount) != 0 || targetWidth % frameCount != 0) {
        return nullptr;
    }

    Bitmap* strip = new Bitmap(targetWidth, targetHeight, PixelFormat32bppARGB);
    if (!strip) return nullptr;
    GpGraphics* graphics = nullptr;
    DllExports::GdipGetImageGraphicsContext(NativeImage(strip), &graphics);

    const int W = static_cast<int>(templateWidth) / frameCount;
    const int H = static_cast<int>(templateHeight);
    const int w = targetWidth / frameCount;
    const int h = targetHeight;
    const int T = top, L = left, R = right, B = bottom;
    // The middle bands skip both guide lines and the line just before the second one.
    const int midW = W - L - R - 3;
    const int midH = H - T - B - 3;
    Piece pieces[9] = {
        {0, 0, L, T, 0, 0, L, T},
        {L + 1, 0, midW, T, L, 0, w - L - R, T},
        {W - R, 0, R, T, w - R, 0, R, T},
        {0, T + 1, L, midH, 0, T, L, h - T - B},
        {L + 1, T + 1, midW, midH, L, T, w - L - R, h - T - B},
        {W - R, T + 1, R, midH, w - R, T, R, h - T - B},
        {0, H - B, L, B, 0, h - B, L, B},
        {L + 1, H - B, midW, B, L, h - B, w - L - R, B},
        {W - R, H - B, R, B, w - R, h - B, R, B},
    };
    for (int frame = 0; frame < frameCount; ++frame) {
        for (Piece& piece : pieces) {
            DllExports::GdipDrawImageRectRectI(graphics, NativeImage(templateImage), piece.dstX,
                                               piece.dstY, piece.dstWidth, piece.dstHeight,
                                               piece.srcX, piece.srcY, piece.srcWidth,
                                               piece.srcHeight, UnitPixel, nullptr, nullptr,
                                               nullptr);
            piece.dstX += w;
            piece.srcX += W;
        }
    }
    if (graphics) DllExports::GdipDeleteGraphics(graphics);
    return strip;
}

Bitmap* LoadStateStrip(HMODULE module, int id, int targetWidth, int targetHeight, int top, int left, int right,
                       int bottom, int frameCount) {
    Image* templateImage = LoadSkinImage(module, id);
    Bitmap* strip = BuildStateStrip(templateImage, targetWidth, targetHeight, top, left, right, bottom, frameCount);
    delete templateImage;
    return strip;
}

Bitmap* LoadButtonStrip(HMODULE module, int id, int buttonWidth) {
    return LoadStateStrip(module, id, buttonWidth * kButtonStateFrames, kButtonHeight, 0, 2, 2, 0,
                          kButtonStateFrames);
}
