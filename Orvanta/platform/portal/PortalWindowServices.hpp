#pragma once

#include "Orvanta/app/PlatformServices.hpp"

namespace orvanta::platform {

// Window capture of a Wayland session: through the desktop's screen-cast portal where
// the desktop shares single windows, else the X11 services for XWayland windows, with
// the reason kept so it can be said.
void addWaylandWindowServices(app::PlatformServices& services);

} // namespace orvanta::platform
