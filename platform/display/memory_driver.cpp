// The memory display (see memory_driver.h). Thread-safe; the sink is always called
// without the driver's lock held, so user32 may call back into the driver from it.
#include "display/memory_driver.h"

#include <algorithm>
#include <cstring>

namespace display {

MemoryDriver::MemoryDriver() = default;

// The sink is read under the same lock by the inject and tray methods, which then call it only
// after releasing the lock; replacing it affects the next such call.
void MemoryDriver::setSink(EventSink* sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = sink;
}

// Any existing state for the id is reset first, so creating an id twice drops its old frame and
// visibility. A new window starts hidden and takes the next raise serial, so it sorts above every
// earlier window of the same topmost kind. Always succeeds.
bool MemoryDriver::createWindow(WindowId id, const WindowSpec& windowSpec) {
    std::lock_guard<std::mutex> lock(mutex_);
    WindowState& state = windows_[id];
    state = WindowState{};
    state.windowSpec = windowSpec;
    state.x = windowSpec.x;
    state.y = windowSpec.y;
    state.width = windowSpec.width;
    state.height = windowSpec.height;
    state.raiseSerial = ++raiseCounter_;
    return true;
}

void MemoryDriver::destroyWindow(WindowId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(id);
    // Dropping the grab here makes injectPointer hit-test again rather than route events to an id
    // that no longer has a window.
    if (capture_ == id) capture_ = 0;
}

void MemoryDriver::setVisible(WindowId id, bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second.visible = visible;
}

// Bounds are stored as given, unclamped; a zero width or height means no point ever hits the
// window.
void MemoryDriver::setBounds(WindowId id, int x, int y, int width, int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.x = x;
    it->second.y = y;
    it->second.width = width;
    it->second.height = height;
}

void MemoryDriver::setTitle(WindowId id, const std::wstring& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second.windowSpec.title = title;
}

void MemoryDriver::raise(WindowId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(id);
    // Z-order is only a comparison of serials from this shared counter, so raising gives a window
    // the highest serial among windows of its topmost kind.
    if (it != windows_.end()) it->second.raiseSerial = ++raiseCounter_;
}

void MemoryDriver::present(WindowId id, const Pixels& pixels, const Damage* damage) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(id);
    // Rejected frames leave the previous one in place. Stride is in bytes at four per pixel, so a
    // 10-pixel-wide frame needs a stride of at least 40.
    if (it == windows_.end() || pixels.data == nullptr || pixels.width <= 0 || pixels.height <= 0 ||
        pixels.stride < pixels.width * 4)
        return;
    WindowState& state = it->second;
    state.frame.update(pixels, damage);
    ++state.presents;
    // Layered windows take no pointer input until this is set.
    state.presented = true;
}

// Reports the last position set or injected, never failing.
bool MemoryDriver::cursorPos(int* x, int* y) {
    std::lock_guard<std::mutex> lock(mutex_);
    *x = cursorX_;
    *y = cursorY_;
    return true;
}

void MemoryDriver::setCapture(WindowId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    capture_ = id;
}

void MemoryDriver::screenSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(mutex_);
    *width = screenWidth_;
    *height = screenHeight_;
}

// The work area has nothing reserved, so it always equals the screen.
void MemoryDriver::workAreaSize(int* width, int* height) { screenSize(width, height); }

// The map is ordered by id, so the lowest matching id wins. A null title matches any title. Both
// comparisons are exact and case-sensitive. Returns 0 when nothing matches.
ForeignId MemoryDriver::findForeignWindow(const std::wstring& className, const std::wstring* title) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, w] : foreign_) {
        if (w.className != className) continue;
        if (title != nullptr && w.title != *title) continue;
        return id;
    }
    return 0;
}

bool MemoryDriver::foreignWindowExists(ForeignId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return foreign_.count(id) != 0;
}

bool MemoryDriver::showForeignWindow(ForeignId id, bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = foreign_.find(id);
    if (it == foreign_.end()) return false;
    it->second.visible = visible;
    return true;
}

int MemoryDriver::trayIconSize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return trayIconSize_;
}

void MemoryDriver::setTrayIconSize(int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    trayIconSize_ = size;
}

// A second add for the same owner and icon id replaces the first entry, so this also serves as a
// modify. It fails only while the notification area is off.
bool MemoryDriver::trayAdd(WindowId owner, unsigned iconId, const IconImage& icon, const std::wstring& tip) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!trayAvailable_) return false;
    tray_[{owner, iconId}] = TrayIcon{owner, iconId, icon, tip};
    return true;
}

bool MemoryDriver::trayRemove(WindowId owner, unsigned iconId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // True only when such an icon was present.
    return tray_.erase({owner, iconId}) != 0;
}

std::optional<MemoryDriver::WindowState> MemoryDriver::window(WindowId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end()) return std::nullopt;
    // Returns a copy, so the caller can inspect it without holding the lock.
    return it->second;
}

std::vector<WindowId> MemoryDriver::visibleWindowsTopFirst() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<WindowId, const WindowState*>> list;
    for (const auto& [id, state] : windows_) {
        if (state.visible) list.emplace_back(id, &state);
    }
    // Topmost windows come first, then higher raise serials. For example, topmost A with serial 1,
    // plain B with serial 3 and plain C with serial 2 give A, B, C.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a.second->windowSpec.topmost != b.second->windowSpec.topmost) return a.second->windowSpec.topmost;
        return a.second->raiseSerial > b.second->raiseSerial;
    });
    std::vector<WindowId> ids;
    for (const auto& entry : list) ids.push_back(entry.first);
    return ids;
}

std::vector<MemoryDriver::TrayIcon> MemoryDriver::trayIcons() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TrayIcon> icons;
    for (const auto& [key, icon] : tray_) icons.push_back(icon);
    return icons;
}

// The sink is captured only on an off-to-on change and called after unlocking, so its handler may
// call trayAdd again without deadlocking.
void MemoryDriver::setTrayAvailable(bool available) {
    EventSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A notification area that (re)appears announces itself, as a real one does.
        if (available && !trayAvailable_) sink = sink_;
        trayAvailable_ = available;
        // Icons do not survive an outage; their owners must add them again after onTrayStarted.
        if (!available) tray_.clear();
    }
    if (sink != nullptr) sink->onTrayStarted();
}

void MemoryDriver::setScreenSize(int width, int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    screenWidth_ = width;
    screenHeight_ = height;
}

void MemoryDriver::setCursorPos(int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    cursorX_ = x;
    cursorY_ = y;
}

WindowId MemoryDriver::captureWindow() {
    std::lock_guard<std::mutex> lock(mutex_);
    return capture_;
}

// The visible window under a point, topmost windows first. Like a layered window on
// Windows, a fully transparent pixel (or a layered window that has shown nothing yet)
// lets the pointer through to the window below.
WindowId MemoryDriver::windowAtLocked(int x, int y) {
    // Requires mutex_ held. It scans every window and keeps the one that sorts highest by the same
    // rule as visibleWindowsTopFirst.
    const WindowState* best = nullptr;
    WindowId bestId = 0;
    for (const auto& [id, state] : windows_) {
        if (!state.visible) continue;
        if (x < state.x || y < state.y || x >= state.x + state.width || y >= state.y + state.height) continue;
        if (state.windowSpec.layered) {
            int fx = x - state.x, fy = y - state.y;
            // Points inside the window but beyond a smaller presented frame also pass through.
            if (!state.presented || fx >= state.frame.width() || fy >= state.frame.height()) continue;
            // The frame is row-major with its own width as stride. For example, with frame width
            // 10, point (3, 2) reads index 23. The top byte is alpha.
            if ((state.frame.pixels()[static_cast<size_t>(fy) * state.frame.width() + fx] >> 24) == 0) continue;
        }
        bool above = best == nullptr || (state.windowSpec.topmost && !best->windowSpec.topmost) ||
                     (state.windowSpec.topmost == best->windowSpec.topmost && state.raiseSerial > best->raiseSerial);
        if (above) {
            best = &state;
            bestId = id;
        }
    }
    return bestId;
}

bool MemoryDriver::injectPointer(const PointerEvent& event) {
    EventSink* sink;
    WindowId target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cursorX_ = event.screenX;
        cursorY_ = event.screenY;
        // A grab takes every event wherever the pointer is, as SetCapture does.
        target = capture_ != 0 ? capture_ : windowAtLocked(event.screenX, event.screenY);
        sink = sink_;
    }
    // The cursor has already moved even when no window receives the event.
    if (target == 0 || sink == nullptr) return false;
    sink->onPointer(target, event);
    return true;
}

bool MemoryDriver::injectTrayEvent(WindowId owner, unsigned iconId, unsigned mouseMessage) {
    EventSink* sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unknown icons are refused. Icons are cleared while the tray is off, so events fail then
        // too.
        if (tray_.count({owner, iconId}) == 0) return false;
        sink = sink_;
    }
    if (sink == nullptr) return false;
    sink->onTrayEvent(owner, iconId, mouseMessage);
    return true;
}

bool MemoryDriver::injectCloseRequest(WindowId id) {
    EventSink* sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (windows_.count(id) == 0) return false;
        sink = sink_;
    }
    if (sink == nullptr) return false;
    sink->onCloseRequest(id);
    return true;
}

ForeignId MemoryDriver::addForeignWindow(const std::wstring& className, const std::wstring& title, bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids start at 1 and only increase, so 0 never names a foreign window. This matches the 0 that
    // findForeignWindow returns for no match.
    ForeignId id = nextForeign_++;
    foreign_[id] = ForeignWindow{className, title, visible};
    return id;
}

void MemoryDriver::removeForeignWindow(ForeignId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    foreign_.erase(id);
}

std::optional<MemoryDriver::ForeignWindow> MemoryDriver::foreignWindow(ForeignId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = foreign_.find(id);
    if (it == foreign_.end()) return std::nullopt;
    return it->second;
}

}  // namespace display
