// Wide strings of the program to and from the UTF-8 that fontconfig and Pango take, on
// the layer's own converters.
#include "gdiplus/internal.h"

#include "kernel32/wide_string.h"

namespace gdiplus {

std::string WideToUtf8(const WCHAR* text, INT length) {
    if (!text) return std::string();
    size_t count = 0;
    if (length < 0) {
        while (text[count]) ++count;
    } else {
        count = static_cast<size_t>(length);
    }
    return win32::WideToUtf8(std::wstring_view(text, count));
}

std::wstring Utf8ToWide(const std::string& text) { return win32::Utf8ToWide(text); }

}  // namespace gdiplus
