// Conversions between the layer's wide strings (WCHAR is wchar_t, 32-bit on Linux, one
// code point per unit), UTF-8 (what the OS takes for paths and text) and UTF-16 (what
// leaves the process in registry data and resources). Internal to the layer.
//
// Invalid input never throws: an unpaired surrogate or a code point outside Unicode is
// replaced by U+FFFD, and malformed UTF-8 bytes each become U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace win32 {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

// UTF-16 little-endian bytes, as stored in files and the registry.
std::string WideToUtf16Le(std::wstring_view text);
std::wstring Utf16LeToWide(std::string_view bytes);  // an odd trailing byte is dropped

// A path from the program as the OS takes it: '\\' becomes '/', then UTF-8.
std::string WidePathToUtf8(const wchar_t* path);

// Strict UTF-8 decoding: false on any malformed sequence.
bool Utf8ToWideStrict(std::string_view text, std::wstring& out);

}  // namespace win32

namespace win32 {

// Simple case folding to upper case: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic,
// fullwidth Latin. Used for case-insensitive names (lstrcmpiW, registry key/value names).
wchar_t FoldCase(wchar_t c);
std::wstring FoldCase(std::wstring_view text);

}  // namespace win32
