// UTF-8 / UTF-16 / 32-bit wide conversions of the layer.
#include "kernel32/wide_string.h"

namespace win32 {
namespace {

// Stands in for every unit or byte sequence that has no valid code point, in both directions.
constexpr char32_t kReplacement = 0xFFFD;

// A Unicode scalar value is any code point up to 0x10FFFF except the surrogates 0xD800–0xDFFF; the
// encoders and the decoder all rely on this one test.
bool IsScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

void AppendUtf8(std::string& out, char32_t c) {
    // The encoding is chosen by the code point's magnitude. For example, U+00E9 takes the two-byte
    // branch: 0xC0|(0xE9>>6) gives 0xC3, and 0x80|(0xE9&0x3F) gives 0xA9.
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one code point at text[i]; advances i; returns false for a malformed sequence
// (i then advances by one byte).
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& c) {
    // The lead byte fixes the sequence length and its payload bits. min is the smallest value that
    // length may carry, so overlong forms are rejected: C0 80 decodes to 0, which is below 0x80.
    unsigned char b0 = static_cast<unsigned char>(text[i]);
    int length;
    char32_t min;
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        // This covers a stray continuation byte (10xxxxxx) or a lead of 0xF8 and above.
        ++i;
        return false;
    }
    // The sequence would run past the end of text, so it is truncated.
    if (i + length > text.size()) {
        ++i;
        return false;
    }
    for (int k = 1; k < length; ++k) {
        unsigned char b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            // On every failure only one byte is consumed, so the next byte is decoded afresh. E2
            // 41 therefore gives U+FFFD and then 'A'.
            ++i;
            return false;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // This also rejects surrogates written as UTF-8, such as ED A0 80 (0xD800), and values above
    // 0x10FFFF from F4 90 and up.
    if (c < min || !IsScalar(c)) {
        ++i;
        return false;
    }
    i += length;
    return true;
}

}  // namespace

// Each wchar_t is taken as one code point. The reserve is only a lower bound, since non-ASCII
// needs two to four bytes.
std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

// Decoding is lenient: each malformed byte becomes its own U+FFFD, so the output is never longer
// than the input.
std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        out.push_back(DecodeUtf8(text, i, c) ? static_cast<wchar_t>(c) : static_cast<wchar_t>(kReplacement));
    }
    return out;
}

// out is cleared first. On false it keeps whatever was decoded before the bad sequence.
bool Utf8ToWideStrict(std::string_view text, std::wstring& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        if (!DecodeUtf8(text, i, c)) return false;
        out.push_back(static_cast<wchar_t>(c));
    }
    return true;
}

// Code points above 0xFFFF are split into a surrogate pair. U+1F600 minus 0x10000 is 0xF600;
// 0xF600>>10 is 0x3D, giving 0xD83D, and 0xF600&0x3FF is 0x200, giving 0xDE00.
std::u16string WideToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (!IsScalar(c)) c = kReplacement;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        // Only a high surrogate directly followed by a low one combines. Any other surrogate unit
        // becomes one U+FFFD each.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            out.push_back(static_cast<wchar_t>(c));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(kReplacement));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::string WideToUtf16Le(std::wstring_view text) {
    std::u16string units = WideToUtf16(text);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        // Little-endian order: the low byte comes first.
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::wstring Utf16LeToWide(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // The bound i+1 < size stops before an odd trailing byte, which is therefore dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return Utf16ToWide(units);
}

std::string WidePathToUtf8(const wchar_t* path) {
    // A null path yields an empty string.
    std::wstring copy(path ? path : L"");
    for (wchar_t& c : copy)
        if (c == L'\\') c = L'/';
    return WideToUtf8(copy);
}

}  // namespace win32

namespace win32 {

wchar_t FoldCase(wchar_t c) {
    // ASCII a–z map to A–Z by subtracting 32.
    if (c >= L'a' && c <= L'z') return c - 32;
    if (c < 0x80) return c;
    // Latin-1 0xE0–0xFE map down by 32, except 0xF7.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    // 0xFF folds to 0x178, which lies outside Latin-1.
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs (upper even, lower odd), except the ranges shifted by one.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
        // These code points are returned unchanged.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
        // In the remaining pairs the odd code point is the lower case, so 0x101 gives 0x100. In
        // the shifted ranges the even one is lower, so 0x13A gives 0x139.
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;  // Greek small letters
    if (c == 0x3C2) return 0x3A3;                               // final sigma
    if (c >= 0x430 && c <= 0x44F) return c - 32;                 // Cyrillic
    // 0x450–0x45F map to 0x400–0x40F.
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;  // fullwidth Latin
    return c;
}

// The text is folded unit by unit, so the result has the same length as the input.
std::wstring FoldCase(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = FoldCase(c);
    return out;
}

}  // namespace win32
