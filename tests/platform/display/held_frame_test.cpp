// What a layered window holds after UpdateLayeredWindow hands the display only the damage
// of its source: always exactly the source's pixels at the time of the window's last
// update. A seeded run of partial repaints, updates, shows and hides, on two windows fed
// from one back buffer and from a second one, compares every window's held frame with a
// full copy of its source made at each update.
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "testing/win32_testing.h"

namespace {

using namespace Gdiplus;
using win32_testing::Frame;

constexpr int kWidth = 96, kHeight = 64;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class HeldFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win32_testing::UsingMemoryDisplay());
        GdiplusStartupInput input;
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"HeldFrameTest";
        RegisterClassExW(&wc);
    }
    void TearDown() override { GdiplusShutdown(token_); }

    HWND NewWindow() {
        HWND hwnd = CreateWindowExW(WS_EX_LAYERED, L"HeldFrameTest", L"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr,
                                    nullptr, nullptr, nullptr);
        EXPECT_NE(nullptr, hwnd);
        return hwnd;
    }

    ULONG_PTR token_ = 0;
};

// A back buffer: a memory DC with its own bitmap and a graphics object on it.
struct BackBuffer {
    BackBuffer(int width, int height) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, width, height);
        old = SelectObject(dc, bitmap);
        DllExports::GdipCreateFromHDC(dc, &graphics);
    }
    ~BackBuffer() {
        DllExports::GdipDeleteGraphics(graphics);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    GpGraphics* graphics = nullptr;
};

// The source area (sx, sy, kWidth x kHeight) of a back buffer, as a full copy.
Frame CopyArea(const BackBuffer& buffer, int sx, int sy) {
    Frame whole, area;
    EXPECT_TRUE(win32_testing::CopyDCPixels(buffer.dc, &whole));
    area.width = kWidth;
    area.height = kHeight;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) area.pixels.push_back(whole.at(sx + x, sy + y));
    return area;
}

BOOL Present(HWND hwnd, const BackBuffer& buffer, int sx, int sy) {
    POINT source{sx, sy};
    SIZE size{kWidth, kHeight};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, buffer.dc, &source, 0, &blend, ULW_ALPHA);
}

TEST_F(HeldFrameTest, HeldFramesMatchFullCopiesThroughPartialRepaintsShowsAndHides) {
    HWND windows[2] = {NewWindow(), NewWindow()};
    BackBuffer main(kWidth + 8, kHeight + 8), other(kWidth, kHeight);
    Frame expected[2];
    std::mt19937 random(20261212);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    GpSolidFill* brush = nullptr;
    DllExports::GdipCreateSolidFill(0xFF000000, &brush);
    GpFontFamily* family = nullptr;
    DllExports::GdipCreateFontFamilyFromName(L"宋体", nullptr, &family);
    GpFont* font = nullptr;
    DllExports::GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPixel, &font);

    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        BackBuffer& buffer = pick(5) == 0 ? other : main;
        switch (pick(6)) {
        case 0:
        case 1: {  // a partial repaint: a fill or a line of text somewhere
            DllExports::GdipDeleteBrush(brush);
            DllExports::GdipCreateSolidFill(0x40000000u * static_cast<unsigned>(1 + pick(3)) | random() % 0x1000000, &brush);
            float x = static_cast<float>(pick(kWidth + 8) - 4), y = static_cast<float>(pick(kHeight + 8) - 4);
            if (pick(3) == 0) {
                RectF rect(x, y, 40, 15);
                DllExports::GdipDrawString(buffer.graphics, L"42%", -1, font, &rect, nullptr, brush);
            } else {
                DllExports::GdipFillRectangle(buffer.graphics, brush, x, y, static_cast<float>(1 + pick(20)),
                                              static_cast<float>(1 + pick(12)));
            }
            break;
        }
        case 2:
        case 3: {  // an update of one window, mostly from the main buffer's origin
            int which = pick(2);
            int sx = &buffer == &main && pick(4) == 0 ? pick(9) : 0, sy = &buffer == &main && pick(4) == 0 ? pick(9) : 0;
            ASSERT_TRUE(Present(windows[which], buffer, sx, sy));
            expected[which] = CopyArea(buffer, sx, sy);
            break;
        }
        case 4:
            ShowWindow(windows[pick(2)], SW_SHOWNOACTIVATE);
            break;
        case 5:
            ShowWindow(windows[pick(2)], SW_HIDE);
            break;
        }
        for (int which = 0; which < 2; ++which) {
            if (expected[which].pixels.empty()) continue;
            Frame held;
            ASSERT_TRUE(win32_testing::GetLastFrame(windows[which], &held));
            ASSERT_EQ(kWidth, held.width);
            ASSERT_EQ(kHeight, held.height);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(expected[which].at(x, y), held.at(x, y)) << "window " << which << " at " << x << "," << y;
        }
    }
    DllExports::GdipDeleteFont(font);
    DllExports::GdipDeleteFontFamily(family);
    DllExports::GdipDeleteBrush(brush);
    DestroyWindow(windows[0]);
    DestroyWindow(windows[1]);
}

TEST_F(HeldFrameTest, AnUnchangedSourceIsReadOnlyWhereItWasDrawn) {
    HWND hwnd = NewWindow();
    BackBuffer buffer(kWidth, kHeight);
    GpSolidFill* brush = nullptr;
    DllExports::GdipCreateSolidFill(0xFF2080C0, &brush);
    win32_testing::PresentStats before, after;

    ASSERT_TRUE(Present(hwnd, buffer, 0, 0));
    ASSERT_TRUE(win32_testing::GetPresentStats(hwnd, &before));
    EXPECT_EQ(uint64_t{kWidth} * kHeight, before.pixelsRead) << "the first frame is read whole";

    ASSERT_TRUE(Present(hwnd, buffer, 0, 0));
    DllExports::GdipFillRectangle(buffer.graphics, brush, 10, 10, 4, 3);
    ASSERT_TRUE(Present(hwnd, buffer, 0, 0));
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    ShowWindow(hwnd, SW_HIDE);
    ASSERT_TRUE(Present(hwnd, buffer, 0, 0));
    ASSERT_TRUE(win32_testing::GetPresentStats(hwnd, &after));
    EXPECT_EQ(before.presents + 3, after.presents);
    EXPECT_EQ(before.pixelsRead + 12, after.pixelsRead) << "only the 4 x 3 fill is read again";

    // A new size is read whole.
    SIZE size{kWidth - 1, kHeight};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    POINT origin{0, 0};
    ASSERT_TRUE(UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, buffer.dc, &origin, 0, &blend, ULW_ALPHA));
    ASSERT_TRUE(win32_testing::GetPresentStats(hwnd, &before));
    EXPECT_EQ(after.pixelsRead + uint64_t{kWidth - 1} * kHeight, before.pixelsRead);
    DllExports::GdipDeleteBrush(brush);
    DestroyWindow(hwnd);
}

}  // namespace
