// What the skin and box tests read from the memory display, in one place: a window's
// last presented frame, saving it as PNG, and pointer input at screen positions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // premultiplied ARGB, row-major, top row first

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The last frame presented to `window`, hidden or not; false when none was presented.
bool LastFrame(HWND window, Frame* frame);
// True once a frame has been presented to `window`.
bool Presented(HWND window);
// Saves the last presented frame of `window` into the test's scratch root as <name>.png
// and returns the path ("" when nothing was saved).
std::string SaveFrame(HWND window, const std::string& name);

enum class Pointer { Move, LeftDown, LeftUp };
// Pointer input at a screen position, delivered to the window under it (or the capture
// window); `shiftHeld` adds Shift to the key state.
void InjectPointer(Pointer kind, int screenX, int screenY, bool leftHeld, bool shiftHeld = false);

// Colour helpers for premultiplied pixels of opaque areas.
inline int Red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int Green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int Blue(uint32_t p) { return p & 0xFF; }
inline int Alpha(uint32_t p) { return p >> 24; }
inline bool Near(uint32_t p, uint32_t rgb, int tolerance) {
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    return d(Red(p), (rgb >> 16) & 0xFF) <= tolerance && d(Green(p), (rgb >> 8) & 0xFF) <= tolerance &&
           d(Blue(p), rgb & 0xFF) <= tolerance;
}
