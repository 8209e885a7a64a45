// CPU share of the X11 display driver presenting a 580 x 380 layered frame every 30 ms,
// as the installer's refresh timer does: first while the window is hidden (the driver
// only keeps the latest frame), then while it is shown (each frame goes to the server).
// The figure is for this process, the driver's event thread included; the frame's
// content is fixed, so no drawing is counted.
//
//   bench_x11_present [seconds per phase, default 20]   (needs DISPLAY)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "display/driver.h"
#include "display/x11_factory.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (seconds <= 0) seconds = 20;
    auto driver = display::CreateX11Driver();
    if (!driver) {
        std::fprintf(stderr, "bench_x11_present: no X display\n");
        return 1;
    }
    constexpr int kWidth = 580, kHeight = 380;
    display::WindowSpec windowSpec;
    windowSpec.className = L"QvPresentBench";
    windowSpec.x = 20;
    windowSpec.y = 20;
    windowSpec.width = kWidth;
    windowSpec.height = kHeight;
    windowSpec.layered = true;
    if (!driver->createWindow(1, windowSpec)) return 1;
    std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight, 0xC0304050u);
    for (bool shown : {false, true}) {
        driver->setVisible(1, shown);
        double cpu0 = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        auto next = start;
        unsigned frames = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            driver->present(1, {frame.data(), kWidth, kHeight, kWidth * 4}, nullptr);
            ++frames;
            next += std::chrono::milliseconds(30);
            std::this_thread::sleep_until(next);
        }
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-6s %5.2f%% of a core (%u frames of %dx%d in %.1f s)\n", shown ? "shown" : "hidden",
                    100.0 * (CpuSeconds() - cpu0) / elapsed, frames, kWidth, kHeight, elapsed);
    }
    driver->destroyWindow(1);
    return 0;
}
