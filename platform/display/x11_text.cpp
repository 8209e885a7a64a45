// UTF-8 conversions for X11 properties, on the layer's own converters.
#include "display/x11_text.h"

#include "kernel32/wide_string.h"

namespace display::x11 {

std::string ToUtf8(const std::wstring& text) { return win32::WideToUtf8(text); }

std::wstring FromUtf8(const std::string& text) {
    std::wstring out;
    if (win32::Utf8ToWideStrict(text, out)) return out;
    out.clear();
    for (unsigned char c : text) out.push_back(static_cast<wchar_t>(c));
    return out;
}

bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && win32::FoldCase(a) == win32::FoldCase(b);
}

}  // namespace display::x11
