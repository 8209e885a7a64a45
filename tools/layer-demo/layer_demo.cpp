// layer_demo: the platform layer's demonstration program, plain Win32.
//
// A layered, topmost popup shows a known picture (tools/layer-demo/demo_picture.h),
// pushed with UpdateLayeredWindow from a 32-bit memory DC. The program starts hidden
// with a notification-area icon (tip "Layer demo"); a left click on the icon shows the
// window; a click on the window, or WM_CLOSE, ends the program.
// With "--animate" it presents a frame every 30 ms, as the installer does, so its cost
// can be measured while shown and while hidden.
#include <windows.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <vector>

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
    std::vector<uint32_t> pixels;
    unsigned frame = 0;
} g_demo;

// Draws the picture into a fresh (fully transparent) bitmap of the memory DC by way of
// a premultiplied GDI+ bitmap over our own pixels; drawing over the previous frame
// would blend the translucent half twice. `frame` only moves a thin marker line, so
// every frame differs.
bool PaintPicture(unsigned frame) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, layer_demo::kWidth, layer_demo::kHeight);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return false;
    HGDIOBJ previous = SelectObject(g_demo.memoryDC, bitmap);
    if (!g_demo.oldBitmap) g_demo.oldBitmap = previous;
    if (g_demo.bitmap) DeleteObject(g_demo.bitmap);
    g_demo.bitmap = bitmap;

    std::vector<uint32_t>& pixels = g_demo.pixels;
    pixels.resize(static_cast<size_t>(layer_demo::kWidth) * layer_demo::kHeight);
    for (int y = 0; y < layer_demo::kHeight; ++y)
        for (int x = 0; x < layer_demo::kWidth; ++x)
            pixels[static_cast<size_t>(y) * layer_demo::kWidth + x] = layer_demo::PremultipliedPixel(x, y);
    if (frame != 0) {
        int markerY = static_cast<int>(frame % layer_demo::kHeight);
        for (int x = layer_demo::kRadius; x < layer_demo::kWidth - layer_demo::kRadius; ++x)
            pixels[static_cast<size_t>(markerY) * layer_demo::kWidth + x] = 0xFFFFFFFF;
    }
    Gdiplus::GpBitmap* image = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromScan0(layer_demo::kWidth, layer_demo::kHeight, layer_demo::kWidth * 4,
                                                        PixelFormat32bppPARGB,
                                                        reinterpret_cast<BYTE*>(pixels.data()), &image) != Gdiplus::Ok)
        return false;
    Gdiplus::GpGraphics* graphics = nullptr;
    bool ok = Gdiplus::DllExports::GdipCreateFromHDC(g_demo.memoryDC, &graphics) == Gdiplus::Ok;
    if (ok) {
        ok = Gdiplus::DllExports::GdipDrawImageI(graphics, image, 0, 0) == Gdiplus::Ok;
        Gdiplus::DllExports::GdipDeleteGraphics(graphics);
    }
    Gdiplus::DllExports::GdipDisposeImage(image);
    return ok;
}

void Present() {
    RECT rect;
    GetWindowRect(g_demo.window, &rect);
    POINT position{rect.left, rect.top};
    SIZE size{layer_demo::kWidth, layer_demo::kHeight};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    UpdateLayeredWindow(g_demo.window, screen, &position, &size, g_demo.memoryDC, &source, 0, &blend, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    PaintPicture(++g_demo.frame);
    Present();
}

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

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    bool animate = commandLine && std::wcsstr(commandLine, L"--animate") != nullptr;

    Gdiplus::GdiplusStartupInput startupInput;
    ULONG_PTR gdiplusToken = 0;
    if (Gdiplus::GdiplusStartup(&gdiplusToken, &startupInput, nullptr) != Gdiplus::Ok) return 1;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DemoWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"QvLayerDemo";
    if (!RegisterClassExW(&windowClass)) return 1;

    int x = (GetSystemMetrics(SM_CXFULLSCREEN) - layer_demo::kWidth) / 2;
    int y = (GetSystemMetrics(SM_CYFULLSCREEN) - layer_demo::kHeight) / 2;
    g_demo.window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, L"QvLayerDemo", L"Layer demo", WS_POPUP, x, y,
                                    layer_demo::kWidth, layer_demo::kHeight, nullptr, nullptr, instance, nullptr);
    if (!g_demo.window) return 1;

    HDC screen = GetDC(nullptr);
    g_demo.memoryDC = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!g_demo.memoryDC || !PaintPicture(0)) return 1;
    Present();

    g_demo.tray.cbSize = sizeof g_demo.tray;
    g_demo.tray.hWnd = g_demo.window;
    g_demo.tray.uID = kTrayId;
    g_demo.tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    g_demo.tray.uCallbackMessage = WM_DEMO_TRAY;
    g_demo.tray.hIcon = windowClass.hIcon;
    std::wcscpy(g_demo.tray.szTip, L"Layer demo");
    Shell_NotifyIconW(NIM_ADD, &g_demo.tray);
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
