// Conformance tests of gdi32's memory DCs and compatible bitmaps, and of the pixel
// access the GDI+ layer uses.
#include <windows.h>

#include <gtest/gtest.h>

#include "gdi32/dc_internal.h"

namespace {

TEST(Gdi32, MemoryDcAndCompatibleBitmap) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ASSERT_NE(dc, nullptr);
    // The same surface is filled again below once a real bitmap is selected.
    gdi32::Surface surface;
    EXPECT_FALSE(gdi32::GetDCSurface(dc, &surface));  // only the stock 1x1 bitmap yet
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 580, 380);
    ASSERT_NE(bitmap, nullptr);
    // The screen DC is released before the bitmap is used; the bitmap stays usable without it, and
    // ReleaseDC reports 1 for success.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    // SelectObject returns the previous selection, here the stock bitmap, which must be kept so it
    // can be put back before the bitmap is deleted.
    HGDIOBJ stock = SelectObject(dc, bitmap);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(GetObjectType(stock), static_cast<DWORD>(OBJ_BITMAP));
    ASSERT_TRUE(gdi32::GetDCSurface(dc, &surface));
    EXPECT_EQ(surface.width, 580);
    EXPECT_EQ(surface.height, 380);
    // The stride may exceed width times four, so rows below are addressed by stride and not by
    // width.
    EXPECT_GE(surface.stride, 580 * 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(surface.pixels) % 16, 0u);
    bool zero = true;
    // The outer loop stops at the first row holding a nonzero pixel.
    for (int y = 0; y < surface.height && zero; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(surface.pixels) + y * surface.stride);
        for (int x = 0; x < surface.width; ++x) zero = zero && row[x] == 0;
    }
    EXPECT_TRUE(zero);
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmBitsPixel, 32);

    EXPECT_FALSE(DeleteObject(bitmap));  // still selected
    // Putting the stock bitmap back returns the bitmap and unselects it, which is what lets the
    // next DeleteObject succeed.
    EXPECT_EQ(SelectObject(dc, stock), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
    // The last error is seeded with a sentinel, so the check sees a value that DeleteDC wrote, not
    // one left over.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    EXPECT_NE(GetStockObject(NULL_BRUSH), nullptr);
    EXPECT_TRUE(DeleteObject(GetStockObject(NULL_BRUSH)));  // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(NULL_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    SetLastError(0xdeadbeef);
    // A null DC gives no bitmap and reports an invalid handle.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 10, 10), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Gdi32, SelectObjectKeepsABitmapInOneDcAtATime) {
    HDC screen = GetDC(nullptr);
    HDC a = CreateCompatibleDC(screen);
    HDC b = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    ReleaseDC(nullptr, screen);
    HGDIOBJ stockA = SelectObject(a, bitmap);
    // A bitmap can be selected into only one DC at a time, so a second DC gets HGDI_ERROR.
    EXPECT_EQ(SelectObject(b, bitmap), HGDI_ERROR);
    HGDIOBJ brush = SelectObject(a, GetStockObject(NULL_BRUSH));
    EXPECT_NE(brush, nullptr);
    // Swapping the previous brush back returns the brush that was just selected.
    EXPECT_EQ(SelectObject(a, brush), GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(DeleteDC(a));  // frees the bitmap for another DC
    EXPECT_NE(SelectObject(b, bitmap), nullptr);
    gdi32::Surface surface;
    EXPECT_TRUE(gdi32::GetDCSurface(b, &surface));
    EXPECT_EQ(surface.width, 4);
    SetLastError(0xdeadbeef);
    // A negative width fails with an invalid parameter.
    EXPECT_EQ(CreateCompatibleBitmap(b, -1, 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetObjectType(CreateCompatibleBitmap(b, 0, 4)), static_cast<DWORD>(OBJ_BITMAP))
        << "a zero size gives the stock 1x1 bitmap";
    (void)stockA;
    DeleteDC(b);
    EXPECT_TRUE(DeleteObject(bitmap));
    SetLastError(0xdeadbeef);
    // Deleting an already freed bitmap reports an invalid parameter, not the invalid handle that
    // DeleteDC gave above.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
