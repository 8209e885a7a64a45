// The layer end to end: layer_demo (a plain Win32 program on the layer) under the X
// server and tray host. It must start hidden with exactly one tray icon, show its
// window where it centred it when the icon is clicked, show its picture on the screen,
// and end on a click on the window or on a close request.
#include "tests/e2e/x11_process.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdlib>

#include "tools/layer-demo/demo_picture.h"

namespace {

constexpr const char* kTip = "Layer demo";

class LayerDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, std::getenv("DISPLAY"));
        ASSERT_TRUE(e2e::TrayRunning()) << "the tray host must run";
        ASSERT_TRUE(e2e::Search("--class '^QvLayerDemo$'").empty()) << "a layer_demo of an earlier run is still up";
        demo_ = std::make_unique<e2e::Child>(LAYER_DEMO_PATH, std::vector<std::string>{}, "layer_demo.log");
        ASSERT_GT(demo_->pid(), 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !(windows_ = e2e::Search("--class '^QvLayerDemo$'")).empty(); }))
            << "layer_demo made no window; its log: " << e2e::Shell("cat layer_demo.log");
        ASSERT_EQ(1u, windows_.size());
        window_ = windows_[0];
    }
    std::vector<unsigned long> trayIcons() { return e2e::Search(std::string("--name '^") + kTip + "$'"); }

    std::unique_ptr<e2e::Child> demo_;
    std::vector<unsigned long> windows_;
    unsigned long window_ = 0;
};

TEST_F(LayerDemoTest, TrayClickShowsThePictureAndAClickOnTheWindowEndsIt) {
    std::vector<unsigned long> icons;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !(icons = trayIcons()).empty(); })) << "no tray icon docked";
    usleep(300000);  // a second icon would have come by now
    icons = trayIcons();
    ASSERT_EQ(1u, icons.size()) << "exactly one tray icon";
    EXPECT_FALSE(e2e::WindowGeometry(window_).viewable) << "the window starts hidden";

    // What lies under the window before it shows (for a compositing server).
    ASSERT_EQ(0, std::system(QUORVANE_SOURCE_DIR "/tools/e2e/screenshot layer_demo_before.png"));

    e2e::Shell("xdotool mousemove --window " + std::to_string(icons[0]) + " 6 6 click 1");
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowGeometry(window_).viewable; })) << "the tray click shows the window";

    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, dpy);
    int screenWidth = DisplayWidth(dpy, DefaultScreen(dpy));
    int screenHeight = DisplayHeight(dpy, DefaultScreen(dpy));
    XCloseDisplay(dpy);
    e2e::Geometry g = e2e::WindowGeometry(window_);
    EXPECT_EQ((screenWidth - layer_demo::kWidth) / 2, g.x);
    EXPECT_EQ((screenHeight - layer_demo::kHeight) / 2, g.y);
    EXPECT_EQ(layer_demo::kWidth, g.width);
    EXPECT_EQ(layer_demo::kHeight, g.height);

    // The frame reaches the screen at map time; give the server a moment to draw it.
    usleep(200000);
    std::string shot = "layer_demo_shown.png";
    ASSERT_EQ(0, std::system((QUORVANE_SOURCE_DIR "/tools/e2e/screenshot --id " + std::to_string(window_) + " " + shot).c_str()));
    e2e::Picture picture, before;
    ASSERT_TRUE(e2e::LoadPng(shot, &picture));
    ASSERT_TRUE(e2e::LoadPng("layer_demo_before.png", &before));
    ASSERT_EQ(layer_demo::kWidth, picture.width);
    ASSERT_EQ(layer_demo::kHeight, picture.height);

    // With a compositing manager the screen shows the picture over what lay below;
    // without one the server shows the premultiplied colour as is (that is, over black).
    bool composited = e2e::CompositorRunning();
    int mismatches = 0;
    std::string firstMismatches;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            uint32_t source = layer_demo::PremultipliedPixel(x, y);
            uint32_t below = composited ? before.at(g.x + x, g.y + y) : 0;
            uint32_t alpha = source >> 24;
            uint32_t actual = picture.at(x, y);
            bool same = true;
            for (int k = 0; k < 3; ++k) {
                int s = static_cast<int>((source >> (k * 8)) & 0xFF);
                int d = static_cast<int>((below >> (k * 8)) & 0xFF);
                int expected = s + (d * (255 - static_cast<int>(alpha)) + 127) / 255;
                int got = static_cast<int>((actual >> (k * 8)) & 0xFF);
                if (std::abs(expected - got) > 2) same = false;
            }
            if (!same && ++mismatches <= 5) {
                char line[128];
                std::snprintf(line, sizeof line, " (%d,%d): source %08x, screen %06x;", x, y, source, actual & 0xFFFFFF);
                firstMismatches += line;
            }
        }
    }
    EXPECT_EQ(0, mismatches) << "pixels differing from the picture:" << firstMismatches;

    e2e::Shell("xdotool mousemove --window " + std::to_string(window_) + " 60 60 click 1");
    EXPECT_EQ(0, demo_->wait()) << "a click on the window ends the program with exit code 0";
    EXPECT_TRUE(e2e::WaitUntil([&] { return trayIcons().empty(); })) << "the icon goes with the program";
}

TEST_F(LayerDemoTest, CloseRequestEndsTheProgram) {
    ASSERT_TRUE(e2e::WaitUntil([&] { return trayIcons().size() == 1; }));
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, dpy);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window_, False, NoEventMask, &event);
    XCloseDisplay(dpy);
    EXPECT_EQ(0, demo_->wait()) << "WM_CLOSE destroys the window and the loop ends with 0";
    EXPECT_TRUE(e2e::WaitUntil([&] { return trayIcons().empty(); }));
    EXPECT_FALSE(e2e::WindowGeometry(window_).exists);
}

}  // namespace
