/* The product, as far as the installer can tell, for the Wine tests: a top-level window
 * of the product's class and title, shown small in the bottom right corner (Wine makes no X
 * window for a hidden one, and the tests wait for it). It lives until it is closed or killed. */
#include <windows.h>

static LRESULT CALLBACK ProductProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    (void)previous; (void)commandLine; (void)show;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = ProductProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"ZUVUFrameHostWnd";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowW(L"ZUVUFrameHostWnd", L"Tavlo\u9605\u8bfb", WS_POPUP, 960, 700, 40, 40, NULL, NULL,
                                instance, NULL);
    if (!window) return 2;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
