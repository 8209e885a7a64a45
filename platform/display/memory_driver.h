// The memory display: no display at all. Windows, visibility, bounds, z-order, the last
// presented frame and the notification-area icons are kept in memory, so tests can look
// at them and inject pointer input as a display would report it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "display/driver.h"
#include "display/held_frame.h"

namespace display {

class MemoryDriver final : public Driver {
public:
    struct WindowState {
        WindowSpec windowSpec;
        bool visible = false;
        bool presented = false;
        int x = 0, y = 0, width = 0, height = 0;
        HeldFrame frame;        // the latest presented frame
        uint64_t presents = 0;  // frames presented so far
        uint64_t raiseSerial = 0;
    };
    struct TrayIcon {
        WindowId owner = 0;
        unsigned iconId = 0;
        IconImage icon;
        std::wstring tip;
    };
    struct ForeignWindow {
        std::wstring className;
        std::wstring title;
        bool visible = true;
    };

    MemoryDriver();

    const char* name() const override { return "memory"; }
    void setSink(EventSink* sink) override;
    bool createWindow(WindowId id, const WindowSpec& windowSpec) override;
    void destroyWindow(WindowId id) override;
    void setVisible(WindowId id, bool visible) override;
    void setBounds(WindowId id, int x, int y, int width, int height) override;
    void setTitle(WindowId id, const std::wstring& title) override;
    void raise(WindowId id) override;
    void present(WindowId id, const Pixels& pixels, const Damage* damage) override;
    bool cursorPos(int* x, int* y) override;
    void setCapture(WindowId id) override;
    void screenSize(int* width, int* height) override;
    void workAreaSize(int* width, int* height) override;
    ForeignId findForeignWindow(const std::wstring& className, const std::wstring* title) override;
    bool foreignWindowExists(ForeignId id) override;
    bool showForeignWindow(ForeignId id, bool visible) override;
    int trayIconSize() override;
    bool trayAdd(WindowId owner, unsigned iconId, const IconImage& icon, const std::wstring& tip) override;
    bool trayRemove(WindowId owner, unsigned iconId) override;

    // --- for tests (platform/testing)
    std::optional<WindowState> window(WindowId id);
    std::vector<WindowId> visibleWindowsTopFirst();
    std::vector<TrayIcon> trayIcons();
    // Switching the notification area off removes its icons; switching it on again
    // announces a new one (EventSink::onTrayStarted).
    void setTrayAvailable(bool available);
    void setTrayIconSize(int size);
    void setScreenSize(int width, int height);
    void setCursorPos(int x, int y);
    WindowId captureWindow();
    // Moves the cursor and reports the event to the window under it (or the grab window).
    // False when no window takes the event.
    bool injectPointer(const PointerEvent& event);
    // Reports a mouse event on a tray icon; false when no such icon exists.
    bool injectTrayEvent(WindowId owner, unsigned iconId, unsigned mouseMessage);
    // Reports a close request from the window manager; false for an unknown window.
    bool injectCloseRequest(WindowId id);
    ForeignId addForeignWindow(const std::wstring& className, const std::wstring& title, bool visible);
    void removeForeignWindow(ForeignId id);
    std::optional<ForeignWindow> foreignWindow(ForeignId id);

private:
    WindowId windowAtLocked(int x, int y);

    std::mutex mutex_;
    EventSink* sink_ = nullptr;
    std::map<WindowId, WindowState> windows_;
    std::map<std::pair<WindowId, unsigned>, TrayIcon> tray_;
    std::map<ForeignId, ForeignWindow> foreign_;
    ForeignId nextForeign_ = 1;
    uint64_t raiseCounter_ = 0;
    bool trayAvailable_ = true;
    int trayIconSize_ = 24;
    int screenWidth_ = 1024, screenHeight_ = 768;
    int cursorX_ = 0, cursorY_ = 0;
    WindowId capture_ = 0;
};

// The process's memory driver when it is the current driver, else nullptr.
MemoryDriver* CurrentMemoryDriver();

}  // namespace display
