#pragma once

#include "Orvanta/app/PlatformServices.hpp"

namespace orvanta::platform {

// Window capture, the window manager check and the capture preflight of an X11 session
// (or XWayland), on the display $DISPLAY names.
void addX11WindowServices(app::PlatformServices& services);

} // namespace orvanta::platform
