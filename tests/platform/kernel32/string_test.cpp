// Wide strings and code-page conversion.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "kernel32/wide_string.h"

namespace {

TEST(Strings, LengthCopyCompare) {
    EXPECT_EQ(lstrlenW(L"abc"), 3);
    // A null pointer counts as length zero instead of failing.
    EXPECT_EQ(lstrlenW(nullptr), 0);
    WCHAR buffer[8];
    // lstrcpyW returns its destination pointer.
    EXPECT_EQ(lstrcpyW(buffer, L"Tavlo"), buffer);
    EXPECT_STREQ(buffer, L"Tavlo");

    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    } cases[] = {
        {L"SOFTWARE", L"software", 0}, {L"abc", L"abd", -1}, {L"abd", L"ABC", 1},
        {L"ab", L"abc", -1},           {L"ÄÖÜ", L"äöü", 0},  {L"Привет", L"пРИВЕТ", 0},
        {L"", L"", 0},                 {nullptr, L"a", -1},   {L"a", nullptr, 1},
    };
    for (const Case& c : cases) {
        // The cases cover case folding beyond ASCII, in Latin and Cyrillic letters, a prefix
        // sorting first, and a null string sorting before any other.
        int result = lstrcmpiW(c.a, c.b);
        // Only the sign of the result is specified, so it is reduced to -1, 0 or 1; for example, a
        // result of 5 becomes 1.
        int sign = (result > 0) - (result < 0);
        EXPECT_EQ(sign, c.sign) << "lstrcmpiW(" << (c.a ? win32::WideToUtf8(c.a) : "NULL") << ", "
                                << (c.b ? win32::WideToUtf8(c.b) : "NULL") << ")";
    }
}

TEST(CodePages, Utf8RoundTripWithSizeQueries) {
    const char* utf8 = "Tavlo热点-在线安装 \xF0\x9F\x98\x80";
    // The same checks run for CP_ACP, so CP_ACP must convert exactly as UTF-8 does here.
    for (UINT codePage : {UINT(CP_UTF8), UINT(CP_ACP)}) {
        // A null buffer with size zero asks for the count needed, and with length -1 that count
        // includes the terminator.
        int needed = MultiByteToWideChar(codePage, 0, utf8, -1, nullptr, 0);
        ASSERT_EQ(needed, 15) << "code page " << codePage;  // 14 characters and the NUL
        std::wstring wide(needed, L'\0');
        ASSERT_EQ(MultiByteToWideChar(codePage, 0, utf8, -1, wide.data(), needed), needed);
        EXPECT_EQ(wide[5], L'热');
        // The emoji takes one wide character here, not two, so index 13 holds the code point
        // itself.
        EXPECT_EQ(static_cast<unsigned>(wide[13]), 0x1F600u);

        int bytes = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        // Converting back needs exactly the original bytes plus the terminator.
        ASSERT_EQ(bytes, static_cast<int>(strlen(utf8)) + 1);
        std::string back(bytes, '\0');
        ASSERT_EQ(WideCharToMultiByte(codePage, 0, wide.c_str(), -1, back.data(), bytes, nullptr, nullptr), bytes);
        EXPECT_STREQ(back.c_str(), utf8);
    }
}

TEST(CodePages, Errors) {
    WCHAR small[2];
    SetLastError(0xdeadbeef);
    // "abc" with its terminator needs four units, so a two-unit buffer makes the call fail with
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    SetLastError(0xdeadbeef);
    // With MB_ERR_INVALID_CHARS, the invalid byte rejects the whole input even in a size query.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Without the flag the bad byte becomes U+FFFD.
    WCHAR out[8] = {};
    // Three input bytes give three units: the bad byte becomes one replacement character and '('
    // is kept.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3(", 3, out, 8), 3);
    EXPECT_EQ(out[1], static_cast<WCHAR>(0xFFFD));

    SetLastError(0xdeadbeef);
    BOOL used = FALSE;
    // Passing a used-default-character flag with CP_UTF8 is refused, even in a size query.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", -1, nullptr, 0, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    SetLastError(0xdeadbeef);
    // A code page other than CP_UTF8 and CP_ACP is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WideString, Utf16ConversionsHandleSurrogates) {
    std::wstring text = L"A热\U0001F600";
    std::string le = win32::WideToUtf16Le(text);
    EXPECT_EQ(le, std::string("A\0\xED\x70\x3D\xD8\x00\xDE", 8));
    // Reading the little-endian bytes back restores the original string, rejoining the surrogate
    // pair into one character.
    EXPECT_EQ(win32::Utf16LeToWide(le), text);
    // A lone surrogate never passes through unchanged.
    EXPECT_EQ(win32::Utf16ToWide(u"\xD800x"), std::wstring(L"\xFFFDx"));
    // Backslashes become forward slashes, and the drive prefix is kept as text.
    EXPECT_EQ(win32::WidePathToUtf8(L"C:\\tmp\\a"), "C:/tmp/a");
}

}  // namespace

namespace {

TEST(Wsprintf, FormatsLikeWindows) {
    WCHAR buffer[1100];
    struct Case {
        const wchar_t* expected;
        int (*format)(WCHAR*);
    } cases[] = {
        {L"50%", [](WCHAR* b) { return wsprintfW(b, L"%d%%", 50); }},
        {L"00ab|00AB|0x1f", [](WCHAR* b) { return wsprintfW(b, L"%04x|%04X|%#x", 0xab, 0xab, 0x1f); }},
        {L"-42|  -42|-0042|-42  ", [](WCHAR* b) { return wsprintfW(b, L"%i|%5d|%05d|%-5d", -42, -42, -42, -42); }},
        {L"4294967295", [](WCHAR* b) { return wsprintfW(b, L"%u", 0xFFFFFFFFu); }},
        {L"热点 UTF8 (null)", [](WCHAR* b) { return wsprintfW(b, L"%s %S %s", L"热点", "UTF8", static_cast<wchar_t*>(nullptr)); }},
        {L"ab|  x|Z", [](WCHAR* b) { return wsprintfW(b, L"%.2s|%3c|%hc", L"abc", L'x', 'Z'); }},
        {L"12345678901", [](WCHAR* b) { return wsprintfW(b, L"%I64d", 12345678901LL); }},
        {L"%q", [](WCHAR* b) { return wsprintfW(b, L"%q"); }},
    };
    // The cases include an unknown conversion copied literally, a null %s printed as "(null)", %S
    // and %hc taking narrow arguments, and %I64d taking a 64-bit value.
    for (const Case& c : cases) {
        // The returned length must equal the expected string's length, so it excludes the
        // terminator.
        int length = c.format(buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(length, lstrlenW(c.expected)) << win32::WideToUtf8(c.expected);
    }
}

TEST(Wsprintf, OutputStopsAt1024Characters) {
    std::wstring longText(2000, L'x');
    std::wstring buffer(1100, L'#');
    // Output is capped at 1024 units including the terminator, so 2000 characters give 1023
    // characters and a NUL at index 1023.
    EXPECT_EQ(wsprintfW(buffer.data(), L"%s", longText.c_str()), 1023);
    EXPECT_EQ(buffer[1023], L'\0');
    EXPECT_EQ(buffer[1024], L'#') << "nothing written past the limit";
}

TEST(CharClass, IsCharAlphaNumeric) {
    // Letters and digits of any script count, including a non-Latin digit.
    for (WCHAR c : {L'a', L'Z', L'0', L'9', L'é', L'Ж', L'热', L'٣'}) EXPECT_TRUE(IsCharAlphaNumericW(c)) << int(c);
    // Spaces, punctuation, NUL and currency signs, full-width forms included, are not
    // alphanumeric.
    for (WCHAR c : {L' ', L'-', L'_', L'.', L'\0', L'，', L'€'}) EXPECT_FALSE(IsCharAlphaNumericW(c)) << int(c);
}

}  // namespace
