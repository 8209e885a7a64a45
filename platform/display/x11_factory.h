// Creation of the X11 display driver, kept apart from driver.h so that only the
// driver selection needs to know it exists.
#pragma once

#include <memory>

#include "display/driver.h"

namespace display {

// Opens the display named by DISPLAY and returns a driver on it, or nullptr when no
// display can be opened.
std::unique_ptr<display::Driver> CreateX11Driver();

}  // namespace display
