// layer_demo: the platform layer's demonstration program, plain Win32.
//
// A layered, topmost popup shows a known picture (tools/layer-demo/demo_picture.h),
// drawn into a 32-bit memory DC with GDI+ fills and pushed with UpdateLayeredWindow. The program starts hidden
// with a notification-area icon (tip "Layer demo"); a left click on the icon shows the
// window; a click on the window, or WM_CLOSE, ends the program.
// With "--animate" it presents a frame every 30 ms, as the installer does, so its cost
// can be measured while shown and while hidden; "--frame WxH" makes the window (and
// each frame) that size, the card staying at its top-left corner.
#include <windows.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "tools/layer-demo/demo_picture.h"

namespace {

constexpr UINT WM_DEMO_TRAY = WM_USER + 1;
constexpr UINT kTrayId = 1;
constexpr UINT_PTR kTimerId = 1;

struct Demo {
    HWND window = nullptr;
    HDC memoryDC = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    NOTIFYICONDATAW tray{};
    int width = layer_demo::kWidth;  // the window; the card sits at its top-left corner
    int height = layer_demo::kHeight;
} g_demo;

// Fills one span of row y with a straight ARGB colour.
bool FillSpan(Gdiplus::GpGraphics* graphics, uint32_t argb, int x0, int x1, int y) {
    if (x1 <= x0) return true;
    Gdiplus::GpSolidFill* brush = nullptr;
    if (Gdiplus::DllExports::GdipCreateSolidFill(argb, &brush) != Gdiplus::Ok) return false;
    bool ok = Gdiplus::DllExports::GdipFillRectangle(graphics, brush, static_cast<Gdiplus::REAL>(x0),
                                                     static_cast<Gdiplus::REAL>(y), static_cast<Gdiplus::REAL>(x1 - x0),
                                                     1.0f) == Gdiplus::Ok;
    Gdiplus::DllExports::GdipDeleteBrush(brush);
    return ok;
}

// Draws the picture into a new (fully transparent) bitmap of the memory DC, row by
// row: each row of the card is two spans of one colour, the opaque left half and the
// translucent right half.
bool PaintPicture() {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, g_demo.width, g_demo.height);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return false;
    HGDIOBJ previous = SelectObject(g_demo.memoryDC, bitmap);
    if (!g_demo.oldBitmap) g_demo.oldBitmap = previous;
    if (g_demo.bitmap) DeleteObject(g_demo.bitmap);
    g_demo.bitmap = bitmap;

    Gdiplus::GpGraphics* graphics = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(g_demo.memoryDC, &graphics) != Gdiplus::Ok) return false;
    bool ok = true;
    const int half = layer_demo::kWidth / 2;
    for (int y = 0; y < layer_demo::kHeight && ok; ++y) {
        int x0 = 0;
        while (x0 < layer_demo::kWidth && layer_demo::StraightPixel(x0, y) == 0) ++x0;
        int x1 = layer_demo::kWidth;
        while (x1 > x0 && layer_demo::StraightPixel(x1 - 1, y) == 0) --x1;
        if (x0 >= x1) continue;
        ok = FillSpan(graphics, layer_demo::StraightPixel(x0, y), x0, std::min(x1, half), y) &&
             FillSpan(graphics, layer_demo::StraightPixel(x1 - 1, y), std::max(x0, half), x1, y);
    }
    Gdiplus::DllExports::GdipDeleteGraphics(graphics);
    return ok;
}

void Present() {
    RECT rect;
    GetWindowRect(g_demo.window, &rect);
    POINT position{rect.left, rect.top};
    SIZE size{g_demo.width, g_demo.height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    UpdateLayeredWindow(g_demo.window, screen, &position, &size, g_demo.memoryDC, &source, 0, &blend, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
}

// Presents the frame again, as the installer's refresh timer does; the cost measured is
// the layer's, not the drawing's.
void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) { Present(); }

LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DEMO_TRAY:
        if (wParam == kTrayId && static_cast<UINT>(lParam) == WM_LBUTTONDOWN) ShowWindow(window, SW_SHOWNORMAL);
        return 0;
    case WM_LBUTTONUP:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        Shell_NotifyIconW(NIM_DELETE, &g_demo.tray);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Start-up failures are reported on the error stream, so a test can say what broke.
int Fail(const char* step) {
    std::fprintf(stderr, "layer_demo: %s failed (error %lu)\n", step, static_cast<unsigned long>(GetLastError()));
    return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    bool animate = commandLine && std::wcsstr(commandLine, L"--animate") != nullptr;
    if (const wchar_t* frame = commandLine ? std::wcsstr(commandLine, L"--frame ") : nullptr) {
        int width = 0, height = 0;
        if (std::swscanf(frame + 8, L"%dx%d", &width, &height) == 2 && width >= layer_demo::kWidth &&
            height >= layer_demo::kHeight && width <= 4096 && height <= 4096) {
            g_demo.width = width;
            g_demo.height = height;
        }
    }

    Gdiplus::GdiplusStartupInput startupInput;
    ULONG_PTR gdiplusToken = 0;
    if (Gdiplus::GdiplusStartup(&gdiplusToken, &startupInput, nullptr) != Gdiplus::Ok) return Fail("GdiplusStartup");

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DemoWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"QvLayerDemo";
    if (!RegisterClassExW(&windowClass)) return Fail("RegisterClassExW");

    int x = (GetSystemMetrics(SM_CXFULLSCREEN) - g_demo.width) / 2;
    int y = (GetSystemMetrics(SM_CYFULLSCREEN) - g_demo.height) / 2;
    g_demo.window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, L"QvLayerDemo", L"Layer demo window", WS_POPUP, x, y,
                                    g_demo.width, g_demo.height, nullptr, nullptr, instance, nullptr);
    if (!g_demo.window) return Fail("CreateWindowExW");

    HDC screen = GetDC(nullptr);
    g_demo.memoryDC = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!g_demo.memoryDC) return Fail("CreateCompatibleDC");
    if (!PaintPicture()) return Fail("painting the picture");
    Present();

    g_demo.tray.cbSize = sizeof g_demo.tray;
    g_demo.tray.hWnd = g_demo.window;
    g_demo.tray.uID = kTrayId;
    g_demo.tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    g_demo.tray.uCallbackMessage = WM_DEMO_TRAY;
    g_demo.tray.hIcon = windowClass.hIcon;
    std::wcscpy(g_demo.tray.szTip, L"Layer demo");
    if (!Shell_NotifyIconW(NIM_ADD, &g_demo.tray)) Fail("Shell_NotifyIconW");
    if (animate) SetTimer(g_demo.window, kTimerId, 30, OnTimer);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    SelectObject(g_demo.memoryDC, g_demo.oldBitmap);
    DeleteObject(g_demo.bitmap);
    DeleteDC(g_demo.memoryDC);
    Gdiplus::GdiplusShutdown(gdiplusToken);
    return static_cast<int>(message.wParam);
}
