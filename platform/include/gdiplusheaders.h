// GDI+ object classes of the subset: Image, Bitmap, Brush, SolidBrush. Each wraps one
// native object and remembers the last failure. Part of gdiplus.h; inside namespace Gdiplus.
#pragma once

// Image and Brush each wrap one native object reached through the flat API, and their subclasses
// create it. Every call passes its status through SetStatus, which records only failures in a
// mutable lastResult. GetLastStatus returns that failure and resets it to Ok, so one success never
// hides an earlier error. Copying is deleted throughout, because each destructor disposes of the
// native object it holds and a copy would dispose of it a second time.
class Image : public GdiplusBase {
public:
    // Decodes the stream at once. A failed decode leaves an object without a native
    // image: GetLastStatus tells why, sizes read 0 and drawing it fails.
    Image(IStream* stream, BOOL useEmbeddedColorManagement = FALSE) : nativeImage(NULL) {
        (void)useEmbeddedColorManagement;
        lastResult = DllExports::GdipLoadImageFromStream(stream, &nativeImage);
        // Kept apart from lastResult, which GetLastStatus clears.
        loadStatus = lastResult;
    }
    virtual ~Image() { DllExports::GdipDisposeImage(nativeImage); }

    // Width starts at 0, so a failed call returns 0 and the failure stays in lastResult.
    UINT GetWidth() {
        UINT width = 0;
        SetStatus(DllExports::GdipGetImageWidth(nativeImage, &width));
        return width;
    }
    UINT GetHeight() {
        UINT height = 0;
        SetStatus(DllExports::GdipGetImageHeight(nativeImage, &height));
        return height;
    }
    PixelFormat GetPixelFormat() {
        PixelFormat format = PixelFormatUndefined;
        SetStatus(DllExports::GdipGetImagePixelFormat(nativeImage, &format));
        return format;
    }
    // The last failure, which is then forgotten.
    Status GetLastStatus() const {
        Status status = lastResult;
        lastResult = Ok;
        return status;
    }

protected:
    // For subclasses that create their own native image afterwards, as Bitmap does through
    // SetNativeImage.
    Image() : nativeImage(NULL), lastResult(Ok), loadStatus(Ok) {}
    Image(GpImage* image, Status status) : nativeImage(image), lastResult(status), loadStatus(status) {}
    VOID SetNativeImage(GpImage* image) { nativeImage = image; }
    // Returns the status unchanged, so callers can record it and return it in one step.
    Status SetStatus(Status status) const {
        if (status != Ok) lastResult = status;
        return status;
    }

    GpImage* nativeImage;
    // Mutable so that const getters such as GetLastStatus and SetStatus can update it.
    mutable Status lastResult;
    Status loadStatus;

private:
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

class Bitmap : public Image {
public:
    // A width x height bitmap, fully transparent.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB) {
        GpBitmap* bitmap = NULL;
        // Stride 0 with a null scan0 asks for a new bitmap, not one over a caller's pixels. The
        // status overwrites the Ok left by the protected default constructor.
        lastResult = DllExports::GdipCreateBitmapFromScan0(width, height, 0, format, NULL, &bitmap);
        loadStatus = lastResult;
        SetNativeImage(bitmap);
    }

    Status GetPixel(INT x, INT y, Color* color) {
        // A null out pointer is recorded as a failure without calling the flat API.
        if (!color) return SetStatus(InvalidParameter);
        ARGB argb = 0;
        // The cast holds because GpBitmap derives from GpImage and this object's native image came
        // from GdipCreateBitmapFromScan0. On failure *color is left as it was.
        Status status = SetStatus(DllExports::GdipBitmapGetPixel(static_cast<GpBitmap*>(nativeImage), x, y, &argb));
        if (status == Ok) color->SetValue(argb);
        return status;
    }

private:
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
};

class Brush : public GdiplusBase {
public:
    virtual ~Brush() { DllExports::GdipDeleteBrush(nativeBrush); }
    Status GetLastStatus() const {
        Status status = lastResult;
        lastResult = Ok;
        return status;
    }

protected:
    // SolidBrush starts from this and then stores the brush it creates.
    Brush() : nativeBrush(NULL), lastResult(Ok) {}
    Brush(GpBrush* brush, Status status) : nativeBrush(brush), lastResult(status) {}
    VOID SetNativeBrush(GpBrush* brush) { nativeBrush = brush; }
    Status SetStatus(Status status) const {
        if (status != Ok) lastResult = status;
        return status;
    }

    GpBrush* nativeBrush;
    mutable Status lastResult;

private:
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
};

class SolidBrush : public Brush {
public:
    SolidBrush(const Color& color) {
        GpSolidFill* brush = NULL;
        // The creation status becomes the first lastResult.
        lastResult = DllExports::GdipCreateSolidFill(color.GetValue(), &brush);
        SetNativeBrush(brush);
    }
    Status GetColor(Color* color) const {
        if (!color) return SetStatus(InvalidParameter);
        ARGB argb = 0;
        // As with GetPixel, *color changes only when the call returns Ok.
        Status status = SetStatus(DllExports::GdipGetSolidFillColor(static_cast<GpSolidFill*>(nativeBrush), &argb));
        if (status == Ok) color->SetValue(argb);
        return status;
    }

private:
    SolidBrush(const SolidBrush&) = delete;
    SolidBrush& operator=(const SolidBrush&) = delete;
};
