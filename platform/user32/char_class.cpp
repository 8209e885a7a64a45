// Character classes: IsCharAlphaNumericW.
//
// A character is alphanumeric when Unicode classes it as a letter or a digit (CJK
// ideographs are letters, as on Windows). The classification comes from the C library's
// Unicode tables (the C.UTF-8 locale), independent of the process locale.
#include <windows.h>

#include <locale.h>
#include <wctype.h>

namespace {
locale_t UnicodeLocale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}
}  // namespace

extern "C" BOOL WINAPI IsCharAlphaNumericW(WCHAR ch) {
    if (ch < 0x80) return (ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z');
    locale_t locale = UnicodeLocale();
    if (!locale) return FALSE;  // without Unicode tables only ASCII is classified
    return iswalnum_l(static_cast<wint_t>(ch), locale) ? TRUE : FALSE;
}
