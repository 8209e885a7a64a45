// The X11 display driver against a real X server (the Xvfb and tray host that the
// test command starts). The driver is driven through its interface; what the server
// shows is read back through a second connection of the test's own, and input is
// produced with xdotool as a user would.
// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "display/driver.h"
#include "display/x11_factory.h"

namespace {

using namespace std::chrono_literals;

// Records what the driver reports; waits are finite and fail instead of hanging.
class RecordingSink : public display::EventSink {
public:
    // One recorded callback. `what` says which callback it was, and only the fields that callback
    // supplies are filled; the others keep their zero or default values. Besides the three kinds
    // named here, onTrayStarted records a fourth kind, "trayStarted".
    struct Entry {
        std::string what;  // "pointer", "tray", "close"
        display::WindowId window = 0;
        display::PointerEvent pointer;
        unsigned iconId = 0;
        unsigned message = 0;
    };
    // Each override copies its arguments into an Entry and hands it to add. These callbacks may
    // run on another thread than the test's, which is why add locks and notifies.
    void onPointer(display::WindowId window, const display::PointerEvent& event) override {
        add({"pointer", window, event, 0, 0});
    }
    void onTrayEvent(display::WindowId owner, unsigned iconId, unsigned message) override {
        add({"tray", owner, {}, iconId, message});
    }
    void onCloseRequest(display::WindowId window) override { add({"close", window, {}, 0, 0}); }
    void onTrayStarted() override { add({"trayStarted", 0, {}, 0, 0}); }

    // Waits for an entry that satisfies match, consuming it and everything before it.
    bool waitFor(const std::function<bool(const Entry&)>& match, Entry* found = nullptr,
                 std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(mu_);
        bool ok = cv_.wait_for(lock, timeout, [&] {
            for (size_t i = 0; i < entries_.size(); ++i) {
                if (match(entries_[i])) {
                    if (found) *found = entries_[i];
                    // Removes i + 1 entries: the match and every entry before it.
                    entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(i) + 1);
                    return true;
                }
            }
            return false;
        });
        return ok;
    }
    // Drops only the pending entries. history_ is kept, so recentPointerEntries still reports what
    // came before.
    void clear() {
        std::lock_guard<std::mutex> lock(mu_);
        entries_.clear();
    }
    // The last pointer entries ever received, consumed or not, for a failure message.
    std::string recentPointerEntries() {
        std::lock_guard<std::mutex> lock(mu_);
        std::string out;
        for (const Entry& e : history_) {
            out += "  window " + std::to_string(e.window) + " kind " +
                   std::to_string(static_cast<int>(e.pointer.kind)) + " at " + std::to_string(e.pointer.screenX) +
                   "," + std::to_string(e.pointer.screenY) + " state " + std::to_string(e.pointer.state) + "\n";
        }
        return out;
    }

private:
    // Every entry goes to the pending queue. Pointer entries also go to a history capped at 12,
    // where the oldest is dropped first once a thirteenth arrives.
    void add(const Entry& e) {
        std::lock_guard<std::mutex> lock(mu_);
        entries_.push_back(e);
        if (e.what == "pointer") {
            history_.push_back(e);
            if (history_.size() > 12) history_.erase(history_.begin());
        }
        // Wakes every waitFor so that its predicate runs again over the grown queue.
        cv_.notify_all();
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;
    std::vector<Entry> history_;
};

// Re-tests the condition every 20 ms for up to 5 s. This lets server-side effects of asynchronous
// requests settle without a fixed sleep.
bool Poll(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        usleep(20000);
    }
    // One last test after the deadline. A condition that became true during the final sleep still
    // counts.
    return condition();
}

// Output is discarded. Only the exit status is checked, and it must be 0; the command text is
// attached to a failure.
void Xdotool(const std::string& args) {
    std::string command = "xdotool " + args + " >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
}

class X11DriverTest : public ::testing::Test {
protected:
    // The driver is created and given the sink before the test opens its own connection. A null
    // driver means no server could be reached, and the test stops there.
    void SetUp() override {
        driver_ = display::CreateX11Driver();
        ASSERT_NE(nullptr, driver_) << "no X server on DISPLAY";
        driver_->setSink(&sink_);
        // A second, independent connection, so that properties and pixels are read as any other
        // client would see them.
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, dpy_);
        root_ = DefaultRootWindow(dpy_);
    }
    // The driver is released first, so its windows and tray icons go away before the test's
    // connection closes.
    void TearDown() override {
        driver_.reset();
        if (dpy_) XCloseDisplay(dpy_);
    }

    // The X window the driver made for a window: found by its class.
    Window findByClass(const std::string& cls) {
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        XQueryTree(dpy_, root_, &rootReturn, &parent, &children, &count);
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(dpy_, children[i], &hint)) {
                // Both the instance and the class part of WM_CLASS must equal cls. That is why
                // MakeSpec's single className is expected in both parts.
                if (cls == hint.res_class && cls == hint.res_name) found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        // XQueryTree allocates the children list, so it is freed whether or not a match was found.
        if (children) XFree(children);
        return found;
    }
    // The length argument 1024 is in 32-bit units, so up to 4096 bytes are read. For 8-bit
    // properties, items counts bytes. A missing property yields an empty string, and type is
    // written only on success.
    std::string textProperty(Window w, const char* name, Atom* type = nullptr) {
        Atom actual;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 1024, False, AnyPropertyType, &actual, &format,
                               &items, &after, &data) == Success && data) {
            text.assign(reinterpret_cast<char*>(data), items);
            if (type) *type = actual;
        }
        if (data) XFree(data);
        return text;
    }
    // Also false when the attributes cannot be read at all, for example after the window has been
    // destroyed.
    bool viewable(Window w) {
        XWindowAttributes attrs;
        return XGetWindowAttributes(dpy_, w, &attrs) && attrs.map_state == IsViewable;
    }
    bool compositorRunning() {
        // A compositing manager for screen 0 owns the _NET_WM_CM_S0 selection. No owner means none
        // runs.
        return XGetSelectionOwner(dpy_, XInternAtom(dpy_, "_NET_WM_CM_S0", False)) != None;
    }
    // Only the low 24 bits (RGB) are kept. The failure value has bits above 0xFFFFFF set, so it
    // can never equal a masked pixel and a failed read never passes a colour comparison.
    uint32_t screenPixel(int x, int y) {
        XImage* image = XGetImage(dpy_, root_, x, y, 1, 1, AllPlanes, ZPixmap);
        uint32_t p = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0xDEADBEEF;
        if (image) XDestroyImage(image);
        return p;
    }

    std::unique_ptr<display::Driver> driver_;
    RecordingSink sink_;
    Display* dpy_ = nullptr;
    Window root_ = 0;
};

// Layered defaults to true. The same wide className is used for both WM_CLASS parts that
// findByClass compares.
display::WindowSpec MakeSpec(const wchar_t* cls, int x, int y, int w, int h, bool layered = true) {
    display::WindowSpec windowSpec;
    windowSpec.className = cls;
    // The title mixes Latin and CJK characters, so the tests check UTF-8 encoding rather than
    // plain ASCII.
    windowSpec.title = L"Zeichen 窗口";
    windowSpec.x = x;
    windowSpec.y = y;
    windowSpec.width = w;
    windowSpec.height = h;
    windowSpec.layered = layered;
    return windowSpec;
}

TEST_F(X11DriverTest, WindowCarriesItsNamesAndStaysHiddenUntilShown) {
    display::WindowSpec windowSpec = MakeSpec(L"QvTestNames", 30, 40, 100, 60);
    display::IconImage icon;
    icon.width = 2;
    icon.height = 1;
    // One opaque pixel and one half-transparent pixel, so that both alpha values must survive into
    // the property unchanged.
    icon.argb = {0xFF102030, 0x80FFFFFF};
    windowSpec.icons.push_back(icon);
    ASSERT_TRUE(driver_->createWindow(1, windowSpec));
    Window w = 0;
    ASSERT_TRUE(Poll([&] { return (w = findByClass("QvTestNames")) != 0; }));

    Atom type = 0;
    EXPECT_EQ("Zeichen 窗口", textProperty(w, "_NET_WM_NAME", &type));
    EXPECT_EQ(XInternAtom(dpy_, "UTF8_STRING", False), type);
    EXPECT_EQ("Zeichen 窗口", textProperty(w, "WM_NAME"));
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, w, &attrs));
    EXPECT_EQ(32, attrs.depth) << "layered windows use the ARGB visual";
    EXPECT_EQ(IsUnmapped, attrs.map_state);

    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // Xlib returns format-32 properties as arrays of long, whatever the platform's long width.
    // That is why the data is read through a long pointer below.
    ASSERT_EQ(Success, XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_ICON", False), 0, 64, False, XA_CARDINAL,
                                          &actual, &format, &items, &after, &data));
    // The layout is width, height, then width × height pixels: for the 2 × 1 icon, 2 + 2 = 4
    // items.
    ASSERT_EQ(4u, items);
    const long* longs = reinterpret_cast<const long*>(data);
    EXPECT_EQ(2, longs[0]);
    EXPECT_EQ(1, longs[1]);
    EXPECT_EQ(0xFF102030u, static_cast<uint32_t>(longs[2]));
    EXPECT_EQ(0x80FFFFFFu, static_cast<uint32_t>(longs[3]));
    XFree(data);
    data = nullptr;
    ASSERT_EQ(Success, XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                                          &actual, &format, &items, &after, &data));
    ASSERT_EQ(1u, items);
    // The driver must record the pid of the process that created the window, which here is the
    // test itself.
    EXPECT_EQ(getpid(), static_cast<pid_t>(*reinterpret_cast<long*>(data)));
    XFree(data);

    driver_->setTitle(1, L"neu");
    EXPECT_TRUE(Poll([&] { return textProperty(w, "_NET_WM_NAME") == "neu"; }));
    // The window is still alive, so a second createWindow with id 1 must fail even with an
    // identical spec.
    EXPECT_FALSE(driver_->createWindow(1, windowSpec)) << "an id is used once";
    driver_->destroyWindow(1);
    EXPECT_TRUE(Poll([&] { return findByClass("QvTestNames") == 0; }));
}

// The screen shows the latest frame once the window is shown, including frames
// presented while it was hidden; each later frame replaces it.
TEST_F(X11DriverTest, PresentShowsLatestFrameAtWindowPosition) {
    // A 40 × 20 layered window at (50, 60). Pixels with x below 20 form the left half.
    ASSERT_TRUE(driver_->createWindow(2, MakeSpec(L"QvTestPresent", 50, 60, 40, 20)));
    std::vector<uint32_t> frame(40 * 20);
    // Fills the left and right halves with one colour each, then presents the whole frame with no
    // damage list.
    auto fill = [&](uint32_t left, uint32_t right) {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) frame[y * 40 + x] = x < 20 ? left : right;
        driver_->present(2, {frame.data(), 40, 20, 40 * 4}, nullptr);
    };
    fill(0xFFFF0000, 0xFF0000FF);
    // Both presents happen before the window is shown. The first must be replaced entirely by the
    // second.
    fill(0xFF00FF00, 0x80400000);  // only this one may ever reach the screen
    // Sampled before showing, at window offset (35, 15) in the right half: the screen colour a
    // compositor would blend under the half-transparent pixel.
    uint32_t below = screenPixel(85, 75);
    driver_->setVisible(2, true);
    Window w = findByClass("QvTestPresent");
    ASSERT_TRUE(Poll([&] { return viewable(w); }));
    // Offset (5, 5) lies in the opaque left half, so it must show pure green.
    EXPECT_TRUE(Poll([&] { return screenPixel(55, 65) == 0x00FF00; })) << std::hex << screenPixel(55, 65);
    // A compositing manager blends the half-transparent colour with what lay below;
    // without one the server shows the premultiplied colour as it is.
    uint32_t expected = 0x400000;
    // With compositing, each channel is the premultiplied source plus what lies below scaled by
    // 255 - 128 = 127 out of 255, rounded. For example, under = 0xFF gives (255 × 127 + 127) / 255
    // = 127, and red becomes 0x40 + 127 = 0xBF.
    if (compositorRunning()) {
        expected = 0;
        for (int k = 0; k < 3; ++k) {
            uint32_t source = (0x400000u >> (k * 8)) & 0xFF, under = (below >> (k * 8)) & 0xFF;
            expected |= (source + (under * 127 + 127) / 255) << (k * 8);
        }
    }
    // Allows up to 2 per channel, to absorb rounding differences in the blend.
    auto near = [](uint32_t a, uint32_t b) {
        for (int k = 0; k < 3; ++k) {
            if (std::abs(static_cast<int>((a >> (k * 8)) & 0xFF) - static_cast<int>((b >> (k * 8)) & 0xFF)) > 2) return false;
        }
        return true;
    };
    EXPECT_TRUE(Poll([&] { return near(expected, screenPixel(85, 75)); }))
        << std::hex << "expected " << expected << ", screen " << screenPixel(85, 75);

    fill(0xFF123456, 0xFF654321);
    // Offsets (1, 1) and (38, 18): one corner in each half of the replacing frame.
    EXPECT_TRUE(Poll([&] { return screenPixel(51, 61) == 0x123456 && screenPixel(88, 78) == 0x654321; }));

    driver_->setBounds(2, 100, 110, 40, 20);
    // After the move, offset (1, 1) is now at screen (101, 111). The content must move with the
    // window without a new present.
    EXPECT_TRUE(Poll([&] { return screenPixel(101, 111) == 0x123456; }));
    driver_->setVisible(2, false);
    // Hiding must unmap the window on the server.
    EXPECT_TRUE(Poll([&] { return !viewable(w); }));
    driver_->destroyWindow(2);
}

// Frames presented with damage lists, shown and hidden in between: the screen always
// ends up showing exactly the latest frame, whatever parts were sent.
TEST_F(X11DriverTest, DamagedPresentsShowExactlyTheLatestFrame) {
    // A 64 × 48 window at (300, 260), far from the windows of the other tests.
    constexpr int kW = 64, kH = 48, kX = 300, kY = 260;
    ASSERT_TRUE(driver_->createWindow(7, MakeSpec(L"QvTestDamage", kX, kY, kW, kH)));
    std::vector<uint32_t> frame(kW * kH, 0xFF204060);
    // The first present passes no damage list, so it carries the whole frame before the window is
    // shown.
    driver_->present(7, {frame.data(), kW, kH, kW * 4}, nullptr);
    driver_->setVisible(7, true);
    Window w = findByClass("QvTestDamage");
    ASSERT_TRUE(Poll([&] { return viewable(w); }));
    unsigned seed = 7;
    // A fixed linear congruential generator seeded with 7. Every run paints the same rectangles
    // and colours.
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    };
    auto paint = [&](int step) {
        // Paint a rectangle; the damage names it (and sometimes an untouched one as well).
        display::Rect painted{next(kW), next(kH), 1 + next(20), 1 + next(12)};
        uint32_t colour = 0xFF000000u | (static_cast<uint32_t>(next(0x1000000)));
        for (int y = painted.y; y < std::min(kH, painted.y + painted.height); ++y)
            for (int x = painted.x; x < std::min(kW, painted.x + painted.width); ++x) frame[y * kW + x] = colour;
        display::Damage damage{painted};
        // About one present in three also names a 5 × 5 area that was not painted, and it may
        // extend up to 4 pixels past the frame. The driver must cope with damage that covers
        // unchanged or out-of-range pixels.
        if (next(3) == 0) damage.push_back(display::Rect{next(kW), next(kH), 5, 5});
        driver_->present(7, {frame.data(), kW, kH, kW * 4}, &damage);
        // Over 60 steps, the window is hidden at steps 7, 22, 37 and 52 and shown again at 11, 26,
        // 41 and 56. The last step, 59, therefore leaves it shown.
        if (step % 15 == 7) driver_->setVisible(7, false);
        if (step % 15 == 11) driver_->setVisible(7, true);
    };
    for (int step = 0; step < 60; ++step) paint(step);
    ASSERT_TRUE(Poll([&] { return viewable(w); }));
    usleep(300000);  // the driver has seen the window mapped: what follows goes as damage only
    // step % 7 stays in 0..6, never 7 or 11. These twenty presents therefore send only damage,
    // with no hide or show.
    for (int step = 0; step < 20; ++step) paint(step % 7);
    auto matches = [&] {
        // Grabs the whole window area from the root window in one request.
        XImage* image = XGetImage(dpy_, root_, kX, kY, kW, kH, AllPlanes, ZPixmap);
        if (!image) return false;
        bool same = true;
        for (int y = 0; y < kH && same; ++y)
            for (int x = 0; x < kW && same; ++x)
                same = (static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF) == (frame[y * kW + x] & 0xFFFFFF);
        XDestroyImage(image);
        return same;
    };
    EXPECT_TRUE(Poll(matches)) << "the screen differs from the latest frame";
    driver_->destroyWindow(7);
}

TEST_F(X11DriverTest, PointerEventsReportScreenPositionAndHeldState) {
    // A non-layered 80 × 80 window at (200, 200). Pointer delivery is tested without the ARGB
    // path.
    ASSERT_TRUE(driver_->createWindow(3, MakeSpec(L"QvTestPointer", 200, 200, 80, 80, false)));
    std::vector<uint32_t> frame(80 * 80, 0xFF808080);
    driver_->present(3, {frame.data(), 80, 80, 80 * 4}, nullptr);
    driver_->setVisible(3, true);
    Window w = findByClass("QvTestPointer");
    ASSERT_TRUE(Poll([&] { return viewable(w); }));

    // Screen (210, 220) is window offset (10, 20), inside the window.
    Xdotool("mousemove 210 220");
    RecordingSink::Entry e;
    // Any earlier pointer entries, such as enter or intermediate motion, are consumed and ignored
    // on the way to this move.
    ASSERT_TRUE(sink_.waitFor([](auto& x) { return x.what == "pointer" && x.pointer.kind == display::PointerKind::Move &&
                                                   x.pointer.screenX == 210 && x.pointer.screenY == 220; }, &e));
    EXPECT_EQ(3u, e.window);
    // No button or modifier is held during the first move.
    EXPECT_EQ(0u, e.pointer.state);

    struct Case {
        const char* name;
        const char* command;
        display::PointerKind kind;
        unsigned state;
    };
    // The order matters. A press reports the button as held, and its release no longer does. A
    // modifier pressed before a button and released after it shows in both entries.
    const Case cases[] = {
        {"left down", "mousedown 1", display::PointerKind::LeftDown, display::StateLeftButton},
        {"left up", "mouseup 1", display::PointerKind::LeftUp, 0},
        {"right down", "mousedown 3", display::PointerKind::RightDown, display::StateRightButton},
        {"right up", "mouseup 3", display::PointerKind::RightUp, 0},
        {"middle down with shift", "keydown shift mousedown 2", display::PointerKind::MiddleDown,
         display::StateMiddleButton | display::StateShift},
        {"middle up with shift", "mouseup 2 keyup shift", display::PointerKind::MiddleUp, display::StateShift},
        {"left down with control", "keydown ctrl mousedown 1", display::PointerKind::LeftDown,
         display::StateLeftButton | display::StateControl},
        {"left up with control", "mouseup 1 keyup ctrl", display::PointerKind::LeftUp, display::StateControl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xdotool(c.command);
        // Only buttons and keys are sent, so every entry must still carry the last pointer
        // position, (210, 220).
        ASSERT_TRUE(sink_.waitFor([&](auto& x) { return x.what == "pointer" && x.pointer.kind == c.kind; }, &e));
        EXPECT_EQ(3u, e.window);
        EXPECT_EQ(c.state, e.pointer.state);
        EXPECT_EQ(210, e.pointer.screenX);
        EXPECT_EQ(220, e.pointer.screenY);
    }

    int x = 0, y = 0;
    // The driver reads the pointer position from the server directly, not from the sink's entries.
    ASSERT_TRUE(driver_->cursorPos(&x, &y));
    EXPECT_EQ(210, x);
    EXPECT_EQ(220, y);

    // With capture, events far outside the window still come to it, in screen terms.
    driver_->setCapture(3);
    Xdotool("mousemove 5 6");
    ASSERT_TRUE(sink_.waitFor([](auto& x) { return x.what == "pointer" && x.pointer.screenX == 5 && x.pointer.screenY == 6; }, &e));
    EXPECT_EQ(3u, e.window);
    // A click's release once waited unseen in Xlib's queue while the event thread slept in
    // poll(); should a release go missing again, the pointer events received are named.
    Xdotool("click 1");
    ASSERT_TRUE(sink_.waitFor([](auto& x) { return x.what == "pointer" && x.pointer.kind == display::PointerKind::LeftDown; },
                              &e))
        << "pointer entries last received:\n" << sink_.recentPointerEntries();
    EXPECT_EQ(3u, e.window);
    ASSERT_TRUE(sink_.waitFor([](auto& x) { return x.what == "pointer" && x.pointer.kind == display::PointerKind::LeftUp; },
                              &e))
        << "pointer entries last received:\n" << sink_.recentPointerEntries();
    EXPECT_EQ(3u, e.window);
    // Capture is released and pending entries are cleared, so leftovers from the captured click
    // cannot satisfy the next wait.
    driver_->setCapture(0);
    sink_.clear();
    Xdotool("mousemove 7 8 click 1");
    // A negative check. Nothing may arrive for (7, 8) within 500 ms once the click lands over the
    // root with no capture.
    EXPECT_FALSE(sink_.waitFor([](auto& x) { return x.what == "pointer" && x.pointer.screenX == 7; }, nullptr, 500ms))
        << "released capture: a click over the root is nobody's";
    driver_->destroyWindow(3);
}

TEST_F(X11DriverTest, CloseRequestFromTheWindowManagerReachesTheSink) {
    // The window is never shown. A close request must reach the sink regardless of visibility.
    ASSERT_TRUE(driver_->createWindow(4, MakeSpec(L"QvTestClose", 0, 0, 10, 10)));
    Window w = 0;
    ASSERT_TRUE(Poll([&] { return (w = findByClass("QvTestClose")) != 0; }));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    // An empty event mask delivers the event to the client that created w, which is the driver's
    // connection. The message looks exactly like a window manager's WM_DELETE_WINDOW request.
    XSendEvent(dpy_, w, False, NoEventMask, &event);
    XFlush(dpy_);
    RecordingSink::Entry e;
    // The close entry must name driver window id 4, not the X window.
    ASSERT_TRUE(sink_.waitFor([](auto& x) { return x.what == "close"; }, &e));
    EXPECT_EQ(4u, e.window);
    driver_->destroyWindow(4);
}

TEST_F(X11DriverTest, ScreenAndWorkArea) {
    int w = 0, h = 0;
    // The screen size comes from the default screen of the display.
    driver_->screenSize(&w, &h);
    EXPECT_EQ(DisplayWidth(dpy_, DefaultScreen(dpy_)), w);
    EXPECT_EQ(DisplayHeight(dpy_, DefaultScreen(dpy_)), h);
    int aw = 0, ah = 0;
    driver_->workAreaSize(&aw, &ah);
    EXPECT_EQ(w, aw) << "no window manager: the work area is the screen";
    EXPECT_EQ(h, ah);

    Atom workArea = XInternAtom(dpy_, "_NET_WORKAREA", False);
    // _NET_WORKAREA holds four cardinals per desktop: x, y, width, height. Two desktops are set
    // here. The first is (0, 30, w, h - 70), and the driver is expected to report that desktop's
    // width and height.
    long area[8] = {0, 30, w, h - 70, 0, 0, 1, 1};
    XChangeProperty(dpy_, root_, workArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 8);
    // The sync makes the server store the property before the driver, on its own connection, asks
    // for it.
    XSync(dpy_, False);
    driver_->workAreaSize(&aw, &ah);
    // The property is deleted before the expectations run, so a failing check does not leave a
    // shrunken work area behind for later tests.
    XDeleteProperty(dpy_, root_, workArea);
    XSync(dpy_, False);
    EXPECT_EQ(w, aw);
    EXPECT_EQ(h - 70, ah);
}

// Foreign windows are made on the test's own connection, which the driver cannot
// tell from another process's.
TEST_F(X11DriverTest, FindsShowsAndLosesForeignWindows) {
    // A white 50 × 50 window that is never mapped by the test. Only the driver's showForeignWindow
    // maps it.
    Window other = XCreateSimpleWindow(dpy_, root_, 300, 10, 50, 50, 0, 0, 0xFFFFFF);
    char cls[] = "ZUVUFrameHostWnd";
    char instance[] = "zuvu";
    XClassHint hint{instance, cls};
    XSetClassHint(dpy_, other, &hint);
    std::string title = "Tavlo阅读";
    // The title is stored as UTF-8 bytes, the encoding the driver's wide-string title must be
    // compared against.
    XChangeProperty(dpy_, other, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XSync(dpy_, False);

    // Our own window of the same class is never a foreign one.
    ASSERT_TRUE(driver_->createWindow(5, MakeSpec(L"ZUVUFrameHostWnd", 0, 0, 10, 10)));

    // The exact title, its Latin prefix only, and a case-changed version of the exact title.
    std::wstring right = L"Tavlo阅读", wrong = L"Tavlo", caseFolded = L"TAVLO阅读";
    struct Case {
        const char* name;
        std::wstring cls;
        const std::wstring* title;
        bool found;
    };
    // Taken together, the cases state the matching rule. The class matches either part of
    // WM_CLASS, ignoring case. A null title matches any title. A given title must equal the whole
    // window title, ignoring case, so a prefix fails.
    const Case cases[] = {
        {"class and title", L"ZUVUFrameHostWnd", &right, true},
        {"class only", L"ZUVUFrameHostWnd", nullptr, true},
        {"instance part of WM_CLASS", L"zuvu", &right, true},
        {"class in other case", L"zuvuframehostwnd", &right, true},
        {"title in other case", L"ZUVUFrameHostWnd", &caseFolded, true},
        {"title prefix only", L"ZUVUFrameHostWnd", &wrong, false},
        {"other class", L"QuorvaneWnd", &right, false},
    };
    for (const Case& c : cases) {
        display::ForeignId id = driver_->findForeignWindow(c.cls, c.title);
        // A found window's ForeignId is its X window id, and 0 means none. Window 5, whose class
        // is the same, must never be the one returned.
        EXPECT_EQ(c.found ? other : 0, id) << c.name;
    }

    display::ForeignId id = driver_->findForeignWindow(L"ZUVUFrameHostWnd", &right);
    EXPECT_TRUE(driver_->foreignWindowExists(id));
    // Showing maps the foreign window and hiding unmaps it. Both report success while the window
    // exists.
    EXPECT_TRUE(driver_->showForeignWindow(id, true));
    EXPECT_TRUE(Poll([&] { return viewable(other); }));
    EXPECT_TRUE(driver_->showForeignWindow(id, false));
    EXPECT_TRUE(Poll([&] { return !viewable(other); }));

    // Under a window manager the top-level window is a frame; the client inside it,
    // marked with WM_STATE, carries the class and title.
    Window frame = XCreateSimpleWindow(dpy_, root_, 0, 300, 60, 60, 0, 0, 0);
    // The client is a child of the frame, not of the root. It is found only if the search descends
    // to windows that carry WM_STATE.
    Window client = XCreateSimpleWindow(dpy_, frame, 2, 20, 50, 30, 0, 0, 0);
    char framedClass[] = "QvFramedProduct";
    XClassHint framedHint{framedClass, framedClass};
    XSetClassHint(dpy_, client, &framedHint);
    Atom wmState = XInternAtom(dpy_, "WM_STATE", False);
    // WM_STATE holds two cardinals, the state and an icon window, with type WM_STATE itself.
    long state[2] = {NormalState, 0};
    XChangeProperty(dpy_, client, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(state), 2);
    XSync(dpy_, False);
    EXPECT_EQ(client, driver_->findForeignWindow(L"QvFramedProduct", nullptr)) << "client window inside a frame";
    // Destroying the frame destroys the client inside it as well.
    XDestroyWindow(dpy_, frame);

    XDestroyWindow(dpy_, other);
    XSync(dpy_, False);
    // Once the window is destroyed, the old id neither exists nor can be shown, and a new search
    // finds nothing.
    EXPECT_FALSE(driver_->foreignWindowExists(id));
    EXPECT_FALSE(driver_->showForeignWindow(id, true));
    EXPECT_EQ(0u, driver_->findForeignWindow(L"ZUVUFrameHostWnd", nullptr));
    // The id 0 never names an existing window.
    EXPECT_FALSE(driver_->foreignWindowExists(0));
    driver_->destroyWindow(5);
}

TEST_F(X11DriverTest, TopmostWindowStaysAboveWindowsMappedLater) {
    // Topmost is set before creation, so the window is raised from its first mapping.
    display::WindowSpec windowSpec = MakeSpec(L"QvTestTopmost", 400, 300, 30, 30);
    windowSpec.topmost = true;
    ASSERT_TRUE(driver_->createWindow(6, windowSpec));
    std::vector<uint32_t> frame(30 * 30, 0xFFFF00FF);
    driver_->present(6, {frame.data(), 30, 30, 30 * 4}, nullptr);
    driver_->setVisible(6, true);
    Window ours = findByClass("QvTestTopmost");
    ASSERT_TRUE(Poll([&] { return viewable(ours); }));

    // This window covers 390..449 × 290..349 and fully overlaps ours at 400..429 × 300..329.
    // XMapRaised puts it on top of the stack at first.
    Window other = XCreateSimpleWindow(dpy_, root_, 390, 290, 60, 60, 0, 0, 0x00FFFF);
    XMapRaised(dpy_, other);
    XSync(dpy_, False);
    // (410, 310) lies in both windows and must show our magenta. (445, 345) lies only in the other
    // window and must show its cyan.
    EXPECT_TRUE(Poll([&] { return screenPixel(410, 310) == 0xFF00FF; })) << "the topmost window is raised again";
    EXPECT_TRUE(Poll([&] { return screenPixel(445, 345) == 0x00FFFF; }));
    // Raising the other window again does not bury ours either.
    XLowerWindow(dpy_, other);
    XRaiseWindow(dpy_, other);
    XSync(dpy_, False);
    usleep(100000);
    EXPECT_TRUE(Poll([&] { return screenPixel(410, 310) == 0xFF00FF; })) << "the topmost window is raised after a restack";
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(dpy_, root_, &rootReturn, &parent, &children, &count));
    size_t ourIndex = 0, otherIndex = 0;
    // XQueryTree lists children from bottom to top, so a higher index is nearer the top.
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == ours) ourIndex = i;
        if (children[i] == other) otherIndex = i;
    }
    XFree(children);
    EXPECT_GT(ourIndex, otherIndex) << "stacking order, bottom first";
    XDestroyWindow(dpy_, other);
    XSync(dpy_, False);
    driver_->destroyWindow(6);
}

class X11TrayTest : public X11DriverTest {
protected:
    // The owner of _NET_SYSTEM_TRAY_S0 is the tray host's window, and 0 when no tray runs.
    Window trayOwner() {
        return XGetSelectionOwner(dpy_, XInternAtom(dpy_, "_NET_SYSTEM_TRAY_S0", False));
    }
    // Icons docked in the tray host, by name.
    std::vector<Window> docked(const std::string& name) {
        // Only direct children of the tray owner are searched, matched by their _NET_WM_NAME.
        std::vector<Window> found;
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy_, trayOwner(), &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                if (textProperty(children[i], "_NET_WM_NAME") == name) found.push_back(children[i]);
            }
        }
        if (children) XFree(children);
        return found;
    }
};

TEST_F(X11TrayTest, IconDocksReportsClicksUpdatesAndGoes) {
    ASSERT_NE(0u, trayOwner()) << "the tray host runs";
    display::IconImage icon;
    icon.width = 48;
    icon.height = 48;
    icon.argb.assign(48 * 48, 0xFFE02020);
    // Owner id 7 and icon id 124 identify the icon in every later call. The tooltip text is what
    // docked() looks for as the icon's _NET_WM_NAME.
    ASSERT_TRUE(driver_->trayAdd(7, 124, icon, L"Tavlo热点-测试"));
    std::vector<Window> icons;
    // The lambda stores the docked windows in icons, which middle and the later checks use.
    ASSERT_TRUE(Poll([&] { icons = docked("Tavlo热点-测试"); return icons.size() == 1 && viewable(icons[0]); }));

    // The icon is drawn scaled into its slot. The tray may still move or size the icon
    // after mapping it, so its middle is looked up again on every try.
    int x = 0, y = 0;
    // If the attributes cannot be read, x and y keep their last values from a previous try.
    auto middle = [&] {
        XWindowAttributes attrs;
        Window child;
        if (!XGetWindowAttributes(dpy_, icons[0], &attrs)) return;
        XTranslateCoordinates(dpy_, icons[0], root_, attrs.width / 2, attrs.height / 2, &x, &y, &child);
    };
    EXPECT_TRUE(Poll([&] { middle(); return screenPixel(x, y) == 0xE02020; }))
        << std::hex << screenPixel(x, y) << " at " << std::dec << x << "," << y;

    struct Case {
        const char* button;
        unsigned down, up;
    } cases[] = {{"1", 0x201, 0x202}, {"3", 0x204, 0x205}, {"2", 0x207, 0x208}};
    // The pointer is placed once. Every click below lands on the same middle point.
    Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Xdotool(std::string("click ") + c.button);
        RecordingSink::Entry e;
        // The press is awaited first. waitFor consumes everything before it, so the release wait
        // that follows only sees later entries.
        ASSERT_TRUE(sink_.waitFor([&](auto& v) { return v.what == "tray" && v.message == c.down; }, &e));
        EXPECT_EQ(7u, e.window);
        EXPECT_EQ(124u, e.iconId);
        ASSERT_TRUE(sink_.waitFor([&](auto& v) { return v.what == "tray" && v.message == c.up; }));
    }

    icon.argb.assign(48 * 48, 0xFF2020E0);
    // The same owner and icon id with a new image and tooltip must replace the one docked icon,
    // not add a second.
    ASSERT_TRUE(driver_->trayAdd(7, 124, icon, L"Tavlo热点-新"));
    EXPECT_TRUE(Poll([&] { return docked("Tavlo热点-新").size() == 1 && docked("Tavlo热点-测试").empty(); }))
        << "adding again updates the one icon";
    // The new colour must appear at the same screen point, so the icon stays in its slot.
    EXPECT_TRUE(Poll([&] { return screenPixel(x, y) == 0x2020E0; })) << std::hex << screenPixel(x, y);

    EXPECT_TRUE(driver_->trayRemove(7, 124));
    EXPECT_TRUE(Poll([&] { return docked("Tavlo热点-新").empty(); }));
    // The icon is already gone, so a second remove of the same ids fails.
    EXPECT_FALSE(driver_->trayRemove(7, 124));
}

}  // namespace

namespace {

// A private X server of a given size, with or without a tray host, started by the
// project's own tools/e2e/start-x.
class PrivateServer {
public:
    // Any failure leaves display_ empty, so ok() returns false and the test can assert on it.
    explicit PrivateServer(const std::string& options) {
        // mkdtemp replaces the trailing X characters in place, and dir then names the created
        // directory.
        char dir[] = "/tmp/qv-x11-test.XXXXXX";
        if (!mkdtemp(dir)) return;
        envFile_ = std::string(dir) + "/env";
        // start-x gets the options and the path of the env file it writes. Its output is
        // discarded, and a non-zero exit leaves the server unusable.
        std::string command = std::string("QUORVANE_BUILD=") + QUORVANE_BINARY_DIR + " " + QUORVANE_SOURCE_DIR +
                              "/tools/e2e/start-x " + options + " " + envFile_ + " >/dev/null";
        if (std::system(command.c_str()) != 0) return;
        FILE* f = std::fopen(envFile_.c_str(), "r");
        if (!f) return;
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            std::string text(line);
            // rfind at position 0 is a prefix test. substr drops both the key and the trailing
            // newline, so "DISPLAY=:5\n" gives ":5".
            if (text.rfind("DISPLAY=", 0) == 0) display_ = text.substr(8, text.find('\n') - 8);
            if (text.rfind("TRAY_PID=", 0) == 0) trayPid_ = std::atoi(text.c_str() + 9);
        }
        std::fclose(f);
        const char* old = std::getenv("DISPLAY");
        oldDisplay_ = old ? old : "";
        // Connections opened with a null display name now reach the private server. This covers
        // the test's own connection and, going by SetUp's message, the driver's as well.
        setenv("DISPLAY", display_.c_str(), 1);
    }
    ~PrivateServer() {
        // Trays started with startTrayer are stopped first, then DISPLAY is restored and the
        // server is stopped through the env file.
        for (int pid : extraTrays_) kill(pid, SIGTERM);
        setenv("DISPLAY", oldDisplay_.c_str(), 1);
        if (envFile_.empty()) return;
        std::string command = std::string(QUORVANE_SOURCE_DIR) + "/tools/e2e/stop-x " + envFile_;
        // stop-x's result is not checked, because the destructor has no way to report it.
        int ignored = std::system(command.c_str());
        (void)ignored;
    }
    // Success is judged only by whether a DISPLAY line was read from the env file.
    bool ok() const { return !display_.empty(); }
    // Ends the notification area the server was started with.
    void stopTray() {
        if (trayPid_ <= 0) return;
        kill(trayPid_, SIGTERM);
        // kill with signal 0 only probes whether the process exists. The loop waits up to 200 × 10
        // ms = 2 s for it to exit.
        for (int i = 0; i < 200 && kill(trayPid_, 0) == 0; ++i) usleep(10000);
        trayPid_ = 0;
    }
    // Starts Debian's trayer as the new notification area; stopped with the server.
    bool startTrayer() {
        // The script's first output line is taken as the new tray's pid. That pid is recorded so
        // the destructor can stop it.
        std::string command = std::string(QUORVANE_SOURCE_DIR) + "/tools/e2e/start-trayer";
        FILE* out = popen(command.c_str(), "r");
        if (!out) return false;
        char line[128] = {0};
        bool ok = std::fgets(line, sizeof line, out) != nullptr;
        // Success needs both a line of output and a zero exit status from the script.
        ok = pclose(out) == 0 && ok;
        if (ok) extraTrays_.push_back(std::atoi(line));
        return ok;
    }

private:
    std::string envFile_;
    std::string display_;
    std::string oldDisplay_;
    int trayPid_ = 0;
    std::vector<int> extraTrays_;
};

// The window whose _NET_WM_NAME is `name`, anywhere under `parent`; 0 when none.
Window FindByName(Display* dpy, Window parent, const std::string& name) {
    // A depth-first search that checks each child's own name before its descendants and returns
    // the first window found.
    Window rootReturn, parentReturn, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // A failed query, for example on a window that has just gone, counts as not found.
    if (!XQueryTree(dpy, parent, &rootReturn, &parentReturn, &children, &count)) return 0;
    Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        // The length 256 is in 32-bit units, so names up to 1024 bytes are compared.
        if (XGetWindowProperty(dpy, children[i], netName, 0, 256, False, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success && data) {
            if (std::string(reinterpret_cast<char*>(data), items) == name) found = children[i];
            XFree(data);
        }
        if (!found) found = FindByName(dpy, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

TEST(X11PrivateServerTest, NarrowScreenAndNoTray) {
    // A 559 × 400 screen, with no notification area started.
    PrivateServer server("--size 559x400 --no-tray");
    ASSERT_TRUE(server.ok());
    auto driver = display::CreateX11Driver();
    ASSERT_NE(nullptr, driver);
    int w = 0, h = 0;
    driver->screenSize(&w, &h);
    EXPECT_EQ(559, w);
    EXPECT_EQ(400, h);
    driver->workAreaSize(&w, &h);
    EXPECT_EQ(559, w);
    EXPECT_EQ(400, h);
    // The aggregate fills width, height and the pixel vector in that order: 16 × 16 opaque pixels.
    display::IconImage icon{16, 16, std::vector<uint32_t>(256, 0xFF000000)};
    // Without a tray selection owner, adding an icon fails, and removing the never-added icon
    // fails too.
    EXPECT_FALSE(driver->trayAdd(1, 1, icon, L"tip")) << "no notification area";
    EXPECT_FALSE(driver->trayRemove(1, 1));
}

// Without shared memory (a remote server) frames go by XPutImage.
TEST(X11PrivateServerTest, PresentWithoutSharedMemory) {
    // The server is started without the MIT-SHM extension. XQueryExtension below confirms it is
    // absent.
    PrivateServer server("--no-shm --no-tray");
    ASSERT_TRUE(server.ok());
    auto driver = display::CreateX11Driver();
    ASSERT_NE(nullptr, driver);
    display::WindowSpec windowSpec;
    windowSpec.className = L"QvNoShm";
    windowSpec.x = 10;
    windowSpec.y = 10;
    windowSpec.width = 8;
    windowSpec.height = 8;
    windowSpec.layered = true;
    ASSERT_TRUE(driver->createWindow(1, windowSpec));
    std::vector<uint32_t> frame(64, 0xFF2040A0);
    // The stride of 32 bytes is 8 pixels × 4 bytes.
    driver->present(1, {frame.data(), 8, 8, 32}, nullptr);
    driver->setVisible(1, true);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, dpy);
    int major, event, error;
    EXPECT_FALSE(XQueryExtension(dpy, "MIT-SHM", &major, &event, &error));
    auto pixel = [&] {
        XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 13, 13, 1, 1, AllPlanes, ZPixmap);
        uint32_t p = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0;
        if (image) XDestroyImage(image);
        return p;
    };
    // (13, 13) is window offset (3, 3), inside the 8 × 8 window at (10, 10).
    EXPECT_TRUE(Poll([&] { return pixel() == 0x2040A0; })) << std::hex << pixel();
    frame.assign(64, 0xFF102030);
    driver->present(1, {frame.data(), 8, 8, 32}, nullptr);
    // A second full present must replace the first on screen through the same non-shared path.
    EXPECT_TRUE(Poll([&] { return pixel() == 0x102030; })) << std::hex << pixel();
    XCloseDisplay(dpy);
}

TEST(X11PrivateServerTest, TrayWithArgbVisualAndSmallSlotsGetsAnArgbIconOfItsSize) {
    // The tray runs with an ARGB visual and 16-pixel slots.
    PrivateServer server("--tray-args '--argb --size 16'");
    ASSERT_TRUE(server.ok());
    auto driver = display::CreateX11Driver();
    ASSERT_NE(nullptr, driver);
    display::IconImage icon{16, 16, std::vector<uint32_t>(256, 0x80FF0000)};
    ASSERT_TRUE(driver->trayAdd(1, 5, icon, L"argb"));
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, dpy);
    Window tray = XGetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False));
    ASSERT_NE(0u, tray);
    Window docked = 0;
    ASSERT_TRUE(Poll([&] {
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(dpy, tray, &rootReturn, &parent, &children, &count);
        // The tray must hold exactly one docked child, the driver's icon, before it is examined.
        docked = count == 1 ? children[0] : 0;
        if (children) XFree(children);
        return docked != 0;
    }));
    // The tray reparents the icon first and sizes it to its slot afterwards.
    XWindowAttributes attrs;
    // The size is polled, because the slot size may arrive after the icon is already docked.
    EXPECT_TRUE(Poll([&] {
        return XGetWindowAttributes(dpy, docked, &attrs) && attrs.width == 16 && attrs.height == 16;
    })) << attrs.width << "x" << attrs.height;
    // With an ARGB tray, the icon window must itself be 32 bits deep.
    EXPECT_EQ(32, attrs.depth);
    XCloseDisplay(dpy);
    // The driver is released while the private server is still running.
    driver.reset();
}

// In trayer, a GTK tray that sizes each icon from its window's size hints, the icon
// asks for its size and gets it; when a new tray takes the selection (MANAGER), the
// driver drops the icons of the old one and reports it, so that their owners add them
// again into the new tray.
TEST(X11PrivateServerTest, TrayerGivesTheIconItsSizeAndANewTrayIsReported) {
    // The server starts with trayer as its notification area instead of the default tray host.
    PrivateServer server("--trayer");
    ASSERT_TRUE(server.ok());
    auto driver = display::CreateX11Driver();
    ASSERT_NE(nullptr, driver);
    RecordingSink sink;
    driver->setSink(&sink);
    display::IconImage icon{32, 32, std::vector<uint32_t>(32 * 32, 0xFF2080F0)};
    ASSERT_TRUE(driver->trayAdd(1, 5, icon, L"sized"));
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, dpy);
    // Searches the whole tree from the root, so the icon is found however deep the tray nests it.
    // It counts only once the icon is mapped and viewable.
    auto dockedSize = [&](int* width, int* height) {
        Window docked = FindByName(dpy, DefaultRootWindow(dpy), "sized");
        XWindowAttributes attrs;
        if (!docked || !XGetWindowAttributes(dpy, docked, &attrs) || attrs.map_state != IsViewable) return false;
        *width = attrs.width;
        *height = attrs.height;
        return true;
    };
    int width = 0, height = 0;
    // At least 16 × 16 is required, since the tray sizes the icon from its hints rather than to
    // exactly 32.
    EXPECT_TRUE(Poll([&] { return dockedSize(&width, &height) && width >= 16 && height >= 16; }))
        << "docked at " << width << " x " << height;

    // The first tray is stopped before a new one takes the selection. The driver sees a new
    // MANAGER owner rather than two trays.
    server.stopTray();
    ASSERT_TRUE(server.startTrayer());
    EXPECT_TRUE(sink.waitFor([](auto& v) { return v.what == "trayStarted"; })) << "the new tray was not reported";
    // The icon belonged to the old tray and has been dropped, so removing it fails. Adding it
    // again below must succeed.
    EXPECT_FALSE(driver->trayRemove(1, 5)) << "the icon of the old tray is forgotten";
    ASSERT_TRUE(driver->trayAdd(1, 5, icon, L"sized"));
    EXPECT_TRUE(Poll([&] { return dockedSize(&width, &height) && width >= 16 && height >= 16; }))
        << "docked again at " << width << " x " << height;
    XCloseDisplay(dpy);
    // The sink is a local declared after the driver, so it would be destroyed first. It is
    // detached and the driver released explicitly while the sink still exists.
    driver->setSink(nullptr);
    driver.reset();
}

}  // namespace
