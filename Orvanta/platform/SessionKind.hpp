#pragma once

namespace orvanta::platform {

// The kind of desktop session the program runs in, which decides its window capture.
enum class SessionKind { x11, wayland };

// XDG_SESSION_TYPE when it names one of the two kinds, else Wayland when a Wayland
// display is named, else X11. Either value may be null (unset).
SessionKind sessionKind(const char* xdgSessionType, const char* waylandDisplay);
// From this process's environment.
SessionKind detectSessionKind();

} // namespace orvanta::platform
