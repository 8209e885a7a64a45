// libFuzzer target: a skin PNG through the layer's GDI+, the way the skin loads and uses
// one: a copy in global memory, a stream on it, an Image from the stream, its size, and a
// nine-slice State strip stretched from it. Broken images must fail cleanly.
#include <windows.h>
#include <objbase.h>
#include <gdiplus.h>

#include <cstdint>
#include <cstring>

#include "skin/gdiplus_handle.h"
#include "skin/skin_image.h"

using namespace Gdiplus;

namespace {

struct GdiplusSession {
    GdiplusSession() {
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
    }
    ULONG_PTR token = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GdiplusSession session;
    if (size == 0) return 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return 0;
    void* copy = GlobalLock(block);
    std::memcpy(copy, data, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK || !stream) {
        GlobalFree(block);
        return 0;
    }
    Image* image = new Image(stream);
    UINT width = 0, height = 0;
    DllExports::GdipGetImageWidth(NativeImage(image), &width);
    DllExports::GdipGetImageHeight(NativeImage(image), &height);
    // A small strip of two frames: the template is stretched whatever its size.
    if (width > 0 && height > 0 && width <= 4096 && height <= 4096) {
        Bitmap* strip = BuildStateStrip(image, 40, 12, 2, 2, 2, 2, (width % 2 == 0) ? 2 : 1);
        delete strip;
    }
    delete image;
    stream->Release();
    return 0;
}
