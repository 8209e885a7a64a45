/* What a plain taskkill does to a GUI program, for the Wine tests: posts WM_CLOSE to the top
 * window of the class named on the command line. Exits 0 when posted, 1 when no such window
 * exists, 2 when the post fails. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR className, int show) {
    (void)instance; (void)previous; (void)show;
    HWND window = FindWindowW(className, NULL);
    if (window == NULL) return 1;
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
}
