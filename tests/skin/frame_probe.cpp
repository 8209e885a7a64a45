// The frame probe on the layer's test seams (memory display).
#include "tests/skin/frame_probe.h"

#include <cstdlib>
#include <filesystem>

#include "testing/win32_testing.h"

// Leaves `frame` untouched when no frame exists; otherwise copies the size and moves the pixels
// out.
bool LastFrame(HWND window, Frame* frame) {
    win32_testing::Frame last;
    if (!win32_testing::GetLastFrame(window, &last)) return false;
    frame->width = last.width;
    frame->height = last.height;
    frame->pixels = std::move(last.pixels);
    return true;
}

bool Presented(HWND window) {
    win32_testing::WindowInfo info;
    // False both when the window's info cannot be read and when nothing has been presented yet.
    return win32_testing::GetWindowInfo(window, &info) && info.presented;
}

std::string SaveFrame(HWND window, const std::string& name) {
    const char* root = std::getenv("QUORVANE_ROOT");
    // Falls back to /tmp when the root variable is unset or empty. Directory errors are ignored,
    // so a failure shows only as an empty returned path.
    const std::string folder = std::string(root && *root ? root : "/tmp") + "/frames";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string path = folder + "/" + name + ".png";
    return win32_testing::SaveLastFrameAsPng(window, path) ? path : std::string();
}

void InjectPointer(Pointer kind, int screenX, int screenY, bool leftHeld, bool shiftHeld) {
    // Any other kind stays a move. The key flags match a mouse message's wParam.
    win32_testing::Pointer pointer = win32_testing::Pointer::Move;
    if (kind == Pointer::LeftDown) pointer = win32_testing::Pointer::LeftDown;
    if (kind == Pointer::LeftUp) pointer = win32_testing::Pointer::LeftUp;
    const WPARAM keys = (leftHeld ? MK_LBUTTON : 0) | (shiftHeld ? MK_SHIFT : 0);
    win32_testing::InjectPointer(pointer, screenX, screenY, keys);
}
