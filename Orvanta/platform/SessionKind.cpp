/*
 * Chooses X11 or Wayland from the two session variables.
 */
#include "Orvanta/platform/SessionKind.hpp"

#include <cstdlib>
#include <string_view>

namespace orvanta::platform {

SessionKind sessionKind(const char* xdgSessionType, const char* waylandDisplay) {
    // A null value counts as empty.
    const std::string_view type = xdgSessionType ? xdgSessionType : "";
    if (type == "x11")
        return SessionKind::x11;
    if (type == "wayland")
        return SessionKind::wayland;
    // Example: type "tty" with WAYLAND_DISPLAY "wayland-0" gives Wayland; a null or empty display
    // gives X11.
    return waylandDisplay && *waylandDisplay ? SessionKind::wayland : SessionKind::x11;
}

SessionKind detectSessionKind() {
    return sessionKind(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
}

} // namespace orvanta::platform
