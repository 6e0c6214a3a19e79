#pragma once

#include "Orvanta/hotkeys/HotkeyGrabbing.hpp"

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace orvanta::hotkeys::x11 {

// Global hot keys as passive key grabs on the root window. Each key is grabbed with
// and without NumLock and CapsLock, since X compares the full modifier state. The
// connection stays the caller's (the application's own, so presses arrive in its event
// loop); every grab is released when this object ends.
class X11HotkeyGrabber : public HotkeyGrabbing {
  public:
    X11HotkeyGrabber(xcb_connection_t* connection, xcb_window_t root);
    ~X11HotkeyGrabber() override;
    X11HotkeyGrabber(const X11HotkeyGrabber&) = delete;
    X11HotkeyGrabber& operator=(const X11HotkeyGrabber&) = delete;

    std::vector<HotkeyBinding> grab(const std::vector<HotkeyAssignment>& keys) override;
    // `nativeEvent` is an xcb_generic_event_t.
    std::optional<HotkeyAction> actionForEvent(const void* nativeEvent) const override;

  private:
    struct Grab {
        HotkeyAction action;
        xcb_keycode_t keycode;
        std::uint16_t modifiers; // without NumLock and CapsLock
    };

    // Grabs one combination in every lock variant; false (and nothing kept) when another
    // client holds any of them.
    bool grabVariants(xcb_keycode_t keycode, std::uint16_t modifiers);
    void ungrabVariants(xcb_keycode_t keycode, std::uint16_t modifiers);
    std::vector<std::uint16_t> lockVariants() const;
    void releaseAll();

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::uint16_t numLockMask_ = 0;
    std::vector<Grab> grabs_;
};

} // namespace orvanta::hotkeys::x11
