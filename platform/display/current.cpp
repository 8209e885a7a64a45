// Choice of the display driver for this process: the X11 driver whenever a display can
// be opened (and QUORVANE_DISPLAY does not ask for "memory"), else the memory driver.
// The driver lives until the process ends; it is never destroyed, because windows of
// other threads may still reach it while the process exits.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "display/driver.h"
#include "display/memory_driver.h"
#if QUORVANE_HAVE_X11_DRIVER
#include "display/x11_factory.h"
#endif

namespace display {
namespace {

std::mutex choiceMutex;
std::atomic<Driver*> current{nullptr};
Driver* chosen = nullptr;  // the default choice, kept once made

Driver* ChooseDefault() {
    const char* wanted = std::getenv("QUORVANE_DISPLAY");
    bool memoryOnly = wanted != nullptr && std::strcmp(wanted, "memory") == 0;
#if QUORVANE_HAVE_X11_DRIVER
    if (!memoryOnly) {
        std::unique_ptr<Driver> x11 = CreateX11Driver();
        if (x11) return x11.release();
    }
#else
    (void)memoryOnly;
#endif
    return new MemoryDriver();
}

}  // namespace

Driver& Current() {
    Driver* driver = current.load(std::memory_order_acquire);
    if (driver != nullptr) return *driver;
    std::lock_guard<std::mutex> lock(choiceMutex);
    driver = current.load(std::memory_order_relaxed);
    if (driver == nullptr) {
        if (chosen == nullptr) chosen = ChooseDefault();
        driver = chosen;
        current.store(driver, std::memory_order_release);
    }
    return *driver;
}

void SetCurrentForTesting(Driver* driver) {
    std::lock_guard<std::mutex> lock(choiceMutex);
    current.store(driver, std::memory_order_release);
}

MemoryDriver* CurrentMemoryDriver() { return dynamic_cast<MemoryDriver*>(&Current()); }

}  // namespace display
