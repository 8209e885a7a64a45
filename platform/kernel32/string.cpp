// Wide string functions and code-page conversion. Code pages: CP_UTF8, and CP_ACP,
// which is UTF-8 on this system.
//
// Memory running out inside a call fails it with ERROR_NOT_ENOUGH_MEMORY and its usual
// failure value; no exception leaves a function of this file.
#include <windows.h>

#include <cstring>
#include <new>
#include <string>

#include "kernel32/wide_string.h"

extern "C" int WINAPI lstrlenW(LPCWSTR lpString) {
    if (!lpString) return 0;
    return static_cast<int>(std::wcslen(lpString));
}

extern "C" LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    std::memmove(lpString1, lpString2, (std::wcslen(lpString2) + 1) * sizeof(WCHAR));
    return lpString1;
}

// Case-insensitive comparison; NULL sorts before every string. Returns <0, 0 or >0.
extern "C" int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2) {
        if (lpString1 == lpString2) return 0;
        return lpString1 ? 1 : -1;
    }
    for (;; ++lpString1, ++lpString2) {
        wchar_t a = win32::FoldCase(*lpString1);
        wchar_t b = win32::FoldCase(*lpString2);
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
}

namespace {
bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }
}  // namespace

namespace {
int ConvertToWide(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                  int cchWideChar) {
    if (!KnownCodePage(CodePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD allowed = MB_ERR_INVALID_CHARS | (CodePage == CP_ACP ? MB_PRECOMPOSED : 0);
    if (dwFlags & ~allowed) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    std::string_view input(lpMultiByteStr, length);
    std::wstring wide;
    if (dwFlags & MB_ERR_INVALID_CHARS) {
        if (!win32::Utf8ToWideStrict(input, wide)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        wide = win32::Utf8ToWide(input);
    }
    if (cchWideChar == 0) return static_cast<int>(wide.size());
    if (wide.size() > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(WCHAR));
    return static_cast<int>(wide.size());
}
}  // namespace

// Returns the number of wide characters written (or needed when cchWideChar is 0),
// counting the terminating NUL when cbMultiByte is -1; 0 on failure with the error set.
// Memory running out fails the call with ERROR_NOT_ENOUGH_MEMORY.
extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar) {
    try {
        return ConvertToWide(CodePage, dwFlags, lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

namespace {
int ConvertFromWide(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                    int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (!KnownCodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) ||
        (CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dwFlags & ~static_cast<DWORD>(CodePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t length = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    std::wstring_view input(lpWideCharStr, length);
    if (dwFlags & WC_ERR_INVALID_CHARS) {
        for (wchar_t c : input) {
            if ((c >= 0xD800 && c <= 0xDFFF) || static_cast<ULONG>(c) > 0x10FFFF) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
        }
    }
    std::string bytes = win32::WideToUtf8(input);
    if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
    if (cbMultiByte == 0) return static_cast<int>(bytes.size());
    if (bytes.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}
}  // namespace

// Returns the number of bytes written (or needed when cbMultiByte is 0). For CP_UTF8 the
// default-character arguments must be NULL, as documented.
// Memory running out fails the call with ERROR_NOT_ENOUGH_MEMORY.
extern "C" int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar) {
    try {
        return ConvertFromWide(CodePage, dwFlags, lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte,
                               lpDefaultChar, lpUsedDefaultChar);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
