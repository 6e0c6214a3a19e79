#pragma once

#include <QWidget>

#include <cstdint>

namespace orvanta::shell::x11 {

// Asks the window manager to activate `window` through _NET_ACTIVE_WINDOW on the
// user's behalf. Does nothing outside X11.
void requestActivation(const QWidget& window);
// The same for any top-level window, Orvanta's or another program's, by its X id.
void requestActivation(std::uint32_t windowId);
// The window that has the focus now (_NET_ACTIVE_WINDOW); 0 when unknown or not X11.
std::uint32_t activeWindow();

} // namespace orvanta::shell::x11
