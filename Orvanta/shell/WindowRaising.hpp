#pragma once

#include <QWidget>

namespace orvanta::shell {

// Shows `window` above the others and gives it the focus. Window managers refuse plain
// focus stealing, so on X11 the request also goes out as _NET_ACTIVE_WINDOW on behalf
// of the user.
void raiseAboveOthers(QWidget* window);

// False where an application cannot bring its own windows forward (Wayland: only the
// user, or a focused application handing over, can). Then Orvanta says where the window
// is instead: reachingSentence().
bool windowsCanBeRaised();
// "Orvanta's transcript is open; press Alt+Tab to reach it.", for `what` = "transcript".
QString reachingSentence(const QString& what);

// Keeps `window` above other windows (alerts that must not get lost).
void keepAboveOthers(QWidget* window);

} // namespace orvanta::shell
