#pragma once

#include <QWidget>

namespace orvanta::shell {

// Shows `window` above the others and gives it the focus. Window managers refuse plain
// focus stealing, so on X11 the request also goes out as _NET_ACTIVE_WINDOW on behalf
// of the user.
void raiseAboveOthers(QWidget* window);

// Keeps `window` above other windows (alerts that must not get lost).
void keepAboveOthers(QWidget* window);

} // namespace orvanta::shell
