// Weak stand-ins for layer calls that have not landed yet, so that the install tests
// link meanwhile. A real definition in the layer library takes precedence.
#include <windows.h>

#include <cwctype>

extern "C" __attribute__((weak)) BOOL WINAPI IsCharAlphaNumericW(WCHAR ch) { return std::iswalnum(ch) ? TRUE : FALSE; }
extern "C" __attribute__((weak)) BOOL WINAPI PostMessageW(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
