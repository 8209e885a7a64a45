// Icons loaded by LoadIconW, as the layer's display code needs them. Internal to the layer.
#pragma once

#include <windows.h>

#include <vector>

#include "display/driver.h"

namespace win32 {

// The decoded images of an icon (straight ARGB, top row first), in the order of its icon
// group; null when `icon` is not an icon the layer handed out.
const std::vector<display::IconImage>* IconImages(HICON icon);

}  // namespace win32
