// wsprintfW: the Windows formatting subset.
//
// Specifications: %[-][#][0][width][.precision][size]type with types c C d i u x X s S p
// and %%, sizes h, l, w and I64 (hs/hc narrow, ls/lc/ws wide, I64 64-bit integers). In
// the wide function %s and %c take wide arguments and %S and %C narrow (UTF-8) ones. A
// NULL string prints "(null)". There is no floating point and no '*' width, as in
// Windows. The output is cut at 1024 characters including the terminating NUL (the
// documented limit); the return value is the number of characters stored, without it.
#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "kernel32/wide_string.h"

namespace {

constexpr size_t kLimit = 1024;

std::wstring Digits(unsigned long long value, unsigned base, bool upper) {
    const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring out;
    do {
        out.insert(out.begin(), digits[value % base]);
        value /= base;
    } while (value);
    return out;
}

// Pads per the flags; zero padding goes between the sign/prefix and the digits.
std::wstring Pad(const std::wstring& prefix, const std::wstring& body, size_t width, bool left, bool zero) {
    size_t length = prefix.size() + body.size();
    if (length >= width) return prefix + body;
    size_t fill = width - length;
    if (left) return prefix + body + std::wstring(fill, L' ');
    if (zero) return prefix + std::wstring(fill, L'0') + body;
    return std::wstring(fill, L' ') + prefix + body;
}

int Format(LPWSTR buffer, LPCWSTR format, va_list args) {
    std::wstring out;
    for (const wchar_t* p = format; *p && out.size() < kLimit; ++p) {
        if (*p != L'%') {
            out.push_back(*p);
            continue;
        }
        const wchar_t* start = p++;
        bool left = false, alternate = false, zero = false;
        for (;; ++p) {
            if (*p == L'-') left = true;
            else if (*p == L'#') alternate = true;
            else if (*p == L'0') zero = true;
            else break;
        }
        size_t width = 0;
        while (*p >= L'0' && *p <= L'9') width = width * 10 + static_cast<size_t>(*p++ - L'0');
        bool hasPrecision = false;
        size_t precision = 0;
        if (*p == L'.') {
            hasPrecision = true;
            ++p;
            while (*p >= L'0' && *p <= L'9') precision = precision * 10 + static_cast<size_t>(*p++ - L'0');
        }
        enum { Default, Narrow, Wide, Long64 } size = Default;
        if (*p == L'h') size = Narrow, ++p;
        else if (*p == L'l' || *p == L'w') size = Wide, ++p;
        else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') size = Long64, p += 3;
        width = width > kLimit ? kLimit : width;

        switch (*p) {
        case L'%':
            out.push_back(L'%');
            break;
        case L'c':
        case L'C': {
            bool narrow = (*p == L'C' && size != Wide) || size == Narrow;
            int value = va_arg(args, int);
            wchar_t c = narrow ? static_cast<wchar_t>(static_cast<unsigned char>(value)) : static_cast<wchar_t>(value);
            out += Pad(L"", std::wstring(1, c), width, left, false);
            break;
        }
        case L's':
        case L'S': {
            bool narrow = (*p == L'S' && size != Wide) || size == Narrow;
            std::wstring text;
            if (narrow) {
                const char* s = va_arg(args, const char*);
                text = s ? win32::Utf8ToWide(s) : L"(null)";
            } else {
                const wchar_t* s = va_arg(args, const wchar_t*);
                text = s ? s : L"(null)";
            }
            if (hasPrecision && text.size() > precision) text.resize(precision);
            out += Pad(L"", text, width, left, false);
            break;
        }
        case L'd':
        case L'i': {
            long long value = size == Long64 ? va_arg(args, long long) : va_arg(args, int);
            if (size == Narrow) value = static_cast<short>(value);
            unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
            std::wstring body = Digits(magnitude, 10, false);
            if (hasPrecision && body.size() < precision) body.insert(0, precision - body.size(), L'0');
            out += Pad(value < 0 ? L"-" : L"", body, width, left, zero && !hasPrecision);
            break;
        }
        case L'u':
        case L'x':
        case L'X': {
            unsigned long long value = size == Long64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
            if (size == Narrow) value = static_cast<unsigned short>(value);
            unsigned base = *p == L'u' ? 10 : 16;
            std::wstring body = Digits(value, base, *p == L'X');
            if (hasPrecision && body.size() < precision) body.insert(0, precision - body.size(), L'0');
            std::wstring prefix = (alternate && base == 16 && value) ? (*p == L'X' ? L"0X" : L"0x") : L"";
            out += Pad(prefix, body, width, left, zero && !hasPrecision);
            break;
        }
        case L'p': {
            std::wstring body = Digits(reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16, true);
            body.insert(0, 16 - body.size(), L'0');
            out += Pad(L"", body, width, left, false);
            break;
        }
        default:
            // Not a conversion: copied as it stands, as Windows does.
            out.append(start, p + (*p ? 1 : 0));
            if (!*p) --p;
            break;
        }
    }
    if (out.size() > kLimit - 1) out.resize(kLimit - 1);
    std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
    return static_cast<int>(out.size());
}

}  // namespace

extern "C" int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    if (!buffer || !format) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    va_list args;
    va_start(args, format);
    int written = Format(buffer, format, args);
    va_end(args);
    return written;
}
