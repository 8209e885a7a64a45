// Choice of the display driver for this process, from a table of the drivers in the
// order they are tried: the X11 driver whenever a display can be opened, else the memory
// driver. QUORVANE_DISPLAY may name a driver to try first ("memory" keeps a process off
// the X server). The driver lives until the process ends; it is never destroyed, because
// windows of other threads may still reach it while the process exits.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "display/driver.h"
#include "display/memory_driver.h"
#include "display/x11_factory.h"

namespace display {
namespace {

std::unique_ptr<Driver> CreateMemoryDriver() { return std::make_unique<MemoryDriver>(); }

// A driver by name; create returns null when the driver cannot run here.
struct DriverChoice {
    const char* name;
    std::unique_ptr<Driver> (*create)();
};

// In the order they are tried; the last one can always run.
const DriverChoice kDrivers[] = {
    {"x11", CreateX11Driver},
    {"memory", CreateMemoryDriver},
};

std::mutex choiceMutex;
std::atomic<Driver*> current{nullptr};
Driver* chosen = nullptr;  // the default choice, kept once made

Driver* ChooseDefault() {
    const char* wanted = std::getenv("QUORVANE_DISPLAY");
    if (wanted != nullptr) {
        for (const DriverChoice& choice : kDrivers) {
            if (std::strcmp(wanted, choice.name) != 0) continue;
            if (std::unique_ptr<Driver> driver = choice.create()) return driver.release();
        }
    }
    for (const DriverChoice& choice : kDrivers) {
        if (std::unique_ptr<Driver> driver = choice.create()) return driver.release();
    }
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
