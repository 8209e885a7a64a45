// PNG decoding for the layer's icons, kept with the display code so that user32 needs no
// image library of its own.
#pragma once

#include <cstddef>

#include "display/driver.h"

namespace display {

// Decodes the PNG file in `data` into `image` as straight (unpremultiplied) ARGB, top row
// first; false, with `image` unspecified, when the data is not a PNG that can be read.
bool DecodePng(const unsigned char* data, size_t size, IconImage& image);

}  // namespace display
