// Text conversions between the layer's wide strings and the UTF-8 that X11
// properties carry. Internal to the X11 driver.
#pragma once

#include <string>

namespace display::x11 {

// Wide (UTF-32 on this system) to UTF-8. Code points that are not valid scalar values
// become U+FFFD.
std::string ToUtf8(const std::wstring& text);

// UTF-8 to wide. Input that is not valid UTF-8 is taken as Latin-1 byte by byte (the
// encoding ICCCM gives STRING properties), so no property can fail to convert.
std::wstring FromUtf8(const std::string& text);

// Case-insensitive comparison as window search does it (simple case folding).
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);

}  // namespace display::x11
