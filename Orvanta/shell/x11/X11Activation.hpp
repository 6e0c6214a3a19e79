#pragma once

#include <QWidget>

namespace orvanta::shell::x11 {

// Asks the window manager to activate `window` through _NET_ACTIVE_WINDOW on the
// user's behalf. Does nothing outside X11.
void requestActivation(const QWidget& window);

} // namespace orvanta::shell::x11
