#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <optional>
#include <string>

namespace orvanta::x11 {

// One connection to an X server with the EWMH atoms loaded. Not thread-safe.
class X11Session {
  public:
    // Throws std::runtime_error with a sentence saying why the display cannot be used.
    explicit X11Session(const std::string& displayName);
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    xcb_window_t root() const { return root_; }
    int screenNumber() const { return screenNumber_; }
    // The type of text properties in Compound Text (older clients' WM_NAME).
    xcb_atom_t compoundTextAtom() const { return compoundTextAtom_; }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }

    // Why the window list cannot be read, or nothing when an EWMH window manager runs.
    std::optional<std::string> windowManagerProblem();
    // Why windows cannot be captured, or nothing when Composite 0.2 or later is present.
    std::optional<std::string> compositeProblem();

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    xcb_window_t root_ = 0;
    int screenNumber_ = 0;
    xcb_atom_t compoundTextAtom_ = XCB_NONE;
};

} // namespace orvanta::x11
