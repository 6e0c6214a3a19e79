#pragma once

namespace orvanta {

// Whether this session lets Orvanta capture windows. An X11 session (or XWayland)
// needs no permission; a session without an X display is where the desktop portal's
// screen-cast consent will be asked for.
class ScreenRecordingPermission {
  public:
    ScreenRecordingPermission() = delete;

    // Never prompts.
    static bool preflight();
    // May prompt where the session needs consent; answers whether capture is allowed.
    static bool request();
};

} // namespace orvanta
