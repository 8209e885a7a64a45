// User interface: window classes, windows, messages, timers, input, icons.
#pragma once

#include "windef.h"
#include "wingdi.h"

extern "C" {
// --- icons and strings (resources helper owns LoadIconW; kernel helper owns the string calls)
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
BOOL WINAPI DestroyIcon(HICON hIcon);
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
BOOL WINAPI IsCharAlphaNumericW(WCHAR ch);
}
