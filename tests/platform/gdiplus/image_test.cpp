// Images: PNG decoding from streams (pixels, sizes, failures), blank bitmaps, and the
// Image / Bitmap classes over the flat API.
#include "gdiplus_fixture.h"

#include "support/largest_allocation.h"

namespace gdiplus_test {
namespace {

using namespace Gdiplus::DllExports;

class ImageTest : public GdiplusTest {};

TEST_F(ImageTest, DecodesPngPixelsAsStraightArgb) {
    // Opaque, half-transparent and fully transparent pixels of a 3 x 2 image.
    const ARGB pixels[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, {0x80FF8000, 0x00000000, 0xFF123456}};
    Status status;
    GpImage* image = Decode(MakePng(3, 2, [&](int x, int y) { return pixels[y][x]; }), &status);
    ASSERT_EQ(Ok, status);
    ASSERT_NE(nullptr, image);
    UINT width = 0, height = 0;
    EXPECT_EQ(Ok, GdipGetImageWidth(image, &width));
    EXPECT_EQ(Ok, GdipGetImageHeight(image, &height));
    EXPECT_EQ(3u, width);
    EXPECT_EQ(2u, height);
    PixelFormat format = 0;
    EXPECT_EQ(Ok, GdipGetImagePixelFormat(image, &format));
    EXPECT_EQ(PixelFormat32bppARGB, format);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            ARGB got = PixelAt(static_cast<GpBitmap*>(image), x, y);
            ARGB want = pixels[y][x];
            // Premultiplied storage may move a half-transparent channel by one step.
            for (int shift = 0; shift < 32; shift += 8)
                EXPECT_NEAR(int((want >> shift) & 0xFF), int((got >> shift) & 0xFF), 1)
                    << "pixel " << x << "," << y << " want " << Hex(want) << " got " << Hex(got);
        }
    }
    ARGB color;
    EXPECT_EQ(InvalidParameter, GdipBitmapGetPixel(static_cast<GpBitmap*>(image), 3, 0, &color));
    EXPECT_EQ(InvalidParameter, GdipBitmapGetPixel(static_cast<GpBitmap*>(image), 0, -1, &color));
    EXPECT_EQ(Ok, GdipDisposeImage(image));
}

TEST_F(ImageTest, DecodeFailures) {
    std::string png = MakePng(8, 8, [](int, int) { return 0xFF336699u; });
    std::string corrupt = png;
    corrupt[40] ^= 0x55;  // inside the image data: the checksum no longer matches
    struct Case {
        const char* name;
        std::string bytes;
        Status status;
    } cases[] = {
        {"empty stream", "", UnknownImageFormat},
        {"not a PNG", "GIF89a and some more bytes", UnknownImageFormat},
        {"signature only", png.substr(0, 8), GenericError},
        {"truncated", png.substr(0, png.size() / 2), GenericError},
        {"corrupt", corrupt, GenericError},
    };
    for (const Case& c : cases) {
        Status status = Ok;
        GpImage* image = reinterpret_cast<GpImage*>(1);
        image = Decode(c.bytes, &status);
        EXPECT_EQ(c.status, status) << c.name;
        EXPECT_EQ(nullptr, image) << c.name;
    }
    GpImage* image = nullptr;
    EXPECT_EQ(InvalidParameter, GdipLoadImageFromStream(nullptr, &image));
}

// The PNG checksum (CRC-32 of the chunk type and data).
uint32_t PngCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A valid PNG whose header claims width × height (with its checksum fixed), pixels of a 1 × 1 image.
std::string PngClaiming(uint32_t width, uint32_t height) {
    std::string png = MakePng(1, 1, [](int, int) { return 0xFF000000u; });
    auto put32 = [&png](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put32(16, width);
    put32(20, height);
    put32(29, PngCrc(png.substr(12, 17)));  // type and the 13 bytes of the header chunk
    return png;
}

// A few dozen bytes must not make the decoder allocate for the size they claim.
TEST_F(ImageTest, HugeClaimedSizeFailsBeforeAllocating) {
    const struct {
        const char* name;
        uint32_t width, height;
    } cases[] = {
        {"23000 x 23000", 23000, 23000},
        {"one row of 2^31 - 1", 0x7FFFFFFF, 1},
    };
    for (const auto& c : cases) {
        const std::string png = PngClaiming(c.width, c.height);
        Status status = Ok;
        LargestAllocation largest;
        GpImage* image = Decode(png, &status);
        // Which failure is not documented (Wine answers GenericError for the single row).
        EXPECT_NE(Ok, status) << c.name;
        EXPECT_EQ(nullptr, image) << c.name;
        if (largest.Measured()) {
            EXPECT_LT(largest.Bytes(), size_t{1} << 20) << c.name;
        }
    }
}

// The layer's own limit (Windows decodes larger images): one pixel past 4096 x 4096 is
// refused from the header, and at the limit the decoder judges the rest.
TEST_F(ImageTest, DecodedImagesStopAt4096By4096) {
    Status status = Ok;
    EXPECT_EQ(nullptr, Decode(PngClaiming(4097, 4096), &status));
    EXPECT_EQ(OutOfMemory, status);
    // At the limit: pixel data for one pixel only.
    status = Ok;
    EXPECT_EQ(nullptr, Decode(PngClaiming(4096, 4096), &status));
    EXPECT_EQ(GenericError, status);
}

TEST_F(ImageTest, ImageClassKeepsAFailedDecode) {
    IStream* stream = StreamOf("definitely not an image");
    Image* image = new Image(stream);
    stream->Release();
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(0u, image->GetWidth());
    EXPECT_EQ(0u, image->GetHeight());
    EXPECT_EQ(InvalidParameter, image->GetLastStatus()) << "the size query failed last";
    EXPECT_EQ(Ok, image->GetLastStatus()) << "reading the status clears it";

    // Drawing the failed image fails, and deleting it is safe.
    GpBitmap* target = NewBitmap(4, 4);
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(Ok, GdipGetImageGraphicsContext(target, &graphics));
    EXPECT_EQ(InvalidParameter, GdipDrawImageI(graphics, nullptr, 0, 0));
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(target);
    delete image;
}

TEST_F(ImageTest, ImageClassDecodesAndBitmapClassStartsTransparent) {
    IStream* stream = StreamOf(MakePng(5, 7, [](int, int) { return 0xFF00FF00u; }));
    Image* image = new Image(stream);
    stream->Release();
    EXPECT_EQ(Ok, image->GetLastStatus());
    EXPECT_EQ(5u, image->GetWidth());
    EXPECT_EQ(7u, image->GetHeight());
    delete image;

    Bitmap* bitmap = new Bitmap(6, 3);
    EXPECT_EQ(Ok, bitmap->GetLastStatus());
    EXPECT_EQ(6u, bitmap->GetWidth());
    EXPECT_EQ(PixelFormat32bppARGB, bitmap->GetPixelFormat());
    Color color(0xFF123456);
    EXPECT_EQ(Ok, bitmap->GetPixel(5, 2, &color));
    EXPECT_EQ(0u, color.GetValue());
    Image* asImage = bitmap;
    delete asImage;  // the virtual destructor disposes the native bitmap

    Bitmap bad(0, 10);
    EXPECT_EQ(InvalidParameter, bad.GetLastStatus());
    EXPECT_EQ(0u, bad.GetHeight());
}

TEST_F(ImageTest, BitmapCreationArguments) {
    struct Case {
        const char* name;
        INT width, height, stride;
        PixelFormat format;
        Status status;
    } cases[] = {
        {"argb", 2, 2, 0, PixelFormat32bppARGB, Ok},
        {"pargb", 2, 2, 0, PixelFormat32bppPARGB, Ok},
        {"rgb", 2, 2, 0, PixelFormat32bppRGB, Ok},
        {"zero width", 0, 2, 0, PixelFormat32bppARGB, InvalidParameter},
        {"negative height", 2, -1, 0, PixelFormat32bppARGB, InvalidParameter},
        {"caller's stride", 2, 2, 8, PixelFormat32bppARGB, NotImplemented},
        {"24-bit", 2, 2, 0, PixelFormat24bppRGB, NotImplemented},
        {"too large", 100000, 100000, 0, PixelFormat32bppARGB, OutOfMemory},
    };
    for (const Case& c : cases) {
        GpBitmap* bitmap = nullptr;
        EXPECT_EQ(c.status, GdipCreateBitmapFromScan0(c.width, c.height, c.stride, c.format, nullptr, &bitmap))
            << c.name;
        EXPECT_EQ(c.status == Ok, bitmap != nullptr) << c.name;
        if (bitmap) GdipDisposeImage(bitmap);
    }
}

TEST_F(ImageTest, LockBitsReadsAndWritesPixels) {
    // Opaque, half-transparent and transparent pixels, read premultiplied and straight from
    // a rectangle; a write through a lock lands in the bitmap.
    const ARGB pixels[3] = {0xFF102030, 0x80FF0000, 0x00000000};
    GpBitmap* bitmap = BitmapOf(4, 2, [&](int x, int) { return x < 3 ? pixels[x] : 0xFFFFFFFFu; });
    Rect area(0, 1, 3, 1);
    BitmapData data{};
    ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, &area, ImageLockModeRead, PixelFormat32bppPARGB, &data));
    EXPECT_EQ(3u, data.Width);
    EXPECT_EQ(1u, data.Height);
    const auto* row = static_cast<const UINT32*>(data.Scan0);
    EXPECT_EQ(Hex(0xFF102030), Hex(row[0]));
    EXPECT_NEAR(0x80, int(row[1] >> 16 & 0xFF), 1) << "premultiplied red of " << Hex(row[1]);
    EXPECT_EQ(0u, row[2]);
    EXPECT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));

    ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppPARGB,
                                     &data));
    EXPECT_EQ(4u, data.Width);
    static_cast<UINT32*>(data.Scan0)[1] = 0xFF00FF00;
    EXPECT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
    EXPECT_EQ(Hex(0xFF00FF00), Hex(PixelAt(bitmap, 1, 0)));
    EXPECT_EQ(Hex(0xFF102030), Hex(PixelAt(bitmap, 0, 0)));

    Rect outside(2, 0, 3, 1);
    EXPECT_EQ(InvalidParameter, GdipBitmapLockBits(bitmap, &outside, ImageLockModeRead, PixelFormat32bppPARGB, &data));
    GdipDisposeImage(bitmap);
}

TEST_F(ImageTest, SolidBrushClass) {
    SolidBrush* brush = new SolidBrush(Color(0xFE, 0x66, 0x66, 0x66));
    EXPECT_EQ(Ok, brush->GetLastStatus());
    Color color;
    EXPECT_EQ(Ok, brush->GetColor(&color));
    EXPECT_EQ(0xFE666666u, color.GetValue());
    Brush* base = brush;
    delete base;
}

}  // namespace
}  // namespace gdiplus_test
