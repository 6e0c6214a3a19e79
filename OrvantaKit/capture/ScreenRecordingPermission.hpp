#pragma once

namespace orvanta {

// Whether this session lets Orvanta capture windows. An X11 session (or XWayland)
// needs no permission; a session without an X display is where the desktop portal's
// screen-cast consent will be asked for.
namespace ScreenRecordingPermission {

// Never prompts.
bool preflight();
// May prompt where the session needs consent; answers whether capture is allowed.
bool request();

} // namespace ScreenRecordingPermission

} // namespace orvanta
