// Which of an icon's images a notification area shows.
#pragma once

#include <vector>

#include "display/driver.h"

namespace display {

// The image whose size is nearest to `size` pixels (a tie goes to the larger image, which
// scales down more cleanly); null when there is none.
const IconImage* NearestIconImage(const std::vector<IconImage>& images, int size);

}  // namespace display
