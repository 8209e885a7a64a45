// The X11 driver's pointer: button and motion events turned into the layer's pointer
// events, the cursor position, and the pointer grab that stands for capture.
#include "display/x11_internal.h"

namespace display::x11 {

namespace {

// The mouse messages a tray icon's owner is told of.
constexpr unsigned kWmLButtonDown = 0x201, kWmLButtonUp = 0x202;
constexpr unsigned kWmRButtonDown = 0x204, kWmRButtonUp = 0x205;
constexpr unsigned kWmMButtonDown = 0x207, kWmMButtonUp = 0x208;

// Translates X's modifier mask into the layer's state bits: X numbers the middle button 2 and the
// right button 3, and modifiers other than Shift and Control are dropped.
unsigned StateBits(unsigned xstate) {
    unsigned s = 0;
    if (xstate & Button1Mask) s |= StateLeftButton;
    if (xstate & Button3Mask) s |= StateRightButton;
    if (xstate & Button2Mask) s |= StateMiddleButton;
    if (xstate & ShiftMask) s |= StateShift;
    if (xstate & ControlMask) s |= StateControl;
    return s;
}

}  // namespace

void X11Driver::handlePointer(XEvent& event, std::vector<SinkCall>& calls) {
    Window xwin = event.xany.window;
    // X reports the button and key state as it was before the event, so a press or release adjusts
    // its own button's bit below; a left press with nothing held gives a state of only
    // StateLeftButton.
    unsigned xstate = event.type == MotionNotify ? event.xmotion.state : event.xbutton.state;
    unsigned state = StateBits(xstate);
    unsigned button = event.type == MotionNotify ? 0 : event.xbutton.button;
    unsigned bit = 0;
    if (button == Button1) bit = StateLeftButton;
    if (button == Button3) bit = StateRightButton;
    if (button == Button2) bit = StateMiddleButton;
    if (event.type != MotionNotify && bit == 0) return;  // wheel and extra buttons
    if (event.type == ButtonPress) state |= bit;
    if (event.type == ButtonRelease) state &= ~bit;

    // A tray icon reports only clicks, to its owner, as window-message numbers; a right release,
    // for example, gives kWmRButtonUp.
    if (TrayIcon* t = findTrayX(xwin)) {
        if (event.type == MotionNotify) return;
        bool down = event.type == ButtonPress;
        SinkCall c;
        c.kind = SinkCall::Tray;
        c.window = t->owner;
        c.iconId = t->iconId;
        c.message = bit == StateLeftButton ? (down ? kWmLButtonDown : kWmLButtonUp)
                  : bit == StateRightButton ? (down ? kWmRButtonDown : kWmRButtonUp)
                  : (down ? kWmMButtonDown : kWmMButtonUp);
        calls.push_back(c);
        return;
    }
    // Events for an X window that is neither a tray icon nor one of the layer's windows are
    // dropped.
    NativeWindow* w = findX(xwin);
    if (!w) return;
    SinkCall c;
    c.kind = SinkCall::Pointer;
    c.window = w->id;
    c.pointer.state = state;
    if (event.type == MotionNotify) {
        c.pointer.kind = PointerKind::Move;
        // Root coordinates make the position screen-relative whichever window received the event,
        // including a capture window grabbing events elsewhere.
        c.pointer.screenX = event.xmotion.x_root;
        c.pointer.screenY = event.xmotion.y_root;
    } else {
        bool down = event.type == ButtonPress;
        c.pointer.kind = bit == StateLeftButton ? (down ? PointerKind::LeftDown : PointerKind::LeftUp)
                       : bit == StateRightButton ? (down ? PointerKind::RightDown : PointerKind::RightUp)
                       : (down ? PointerKind::MiddleDown : PointerKind::MiddleUp);
        c.pointer.screenX = event.xbutton.x_root;
        c.pointer.screenY = event.xbutton.y_root;
    }
    calls.push_back(c);
}

// Leaves both outputs untouched and returns false when XQueryPointer fails, as it does when the
// pointer is on another screen; either output may be null.
bool X11Driver::cursorPos(int* x, int* y) {
    std::lock_guard<std::mutex> lock(mu_);
    Window rootReturn, child;
    int rootX = 0, rootY = 0, winX, winY;
    unsigned mask;
    bool ok = XQueryPointer(dpy_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    // Called before the early return so any events read while waiting for the reply are handled on
    // every path.
    settle();
    if (!ok) return false;
    if (x) *x = rootX;
    if (y) *y = rootY;
    return true;
}

void X11Driver::setCapture(WindowId id) {
    std::lock_guard<std::mutex> lock(mu_);
    // An id of 0 releases the grab, while an unknown id leaves both the grab and captured_
    // unchanged.
    if (id == 0) {
        XUngrabPointer(dpy_, CurrentTime);
        captured_ = 0;
    } else if (NativeWindow* w = find(id)) {
        // owner_events False: every pointer event, over any window or none, is
        // reported to the capture window, as SetCapture does.
        XGrabPointer(dpy_, w->xwin, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        captured_ = id;
    }
    settle();
}

}  // namespace display::x11
