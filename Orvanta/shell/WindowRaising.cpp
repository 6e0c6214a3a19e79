#include "Orvanta/shell/WindowRaising.hpp"

#include "Orvanta/shell/x11/X11Activation.hpp"

#include <QGuiApplication>
#include <QTimer>

namespace orvanta::shell {

void raiseAboveOthers(QWidget* window) {
    // Once the window is mapped: its native window must exist for the request.
    QTimer::singleShot(0, window, [window] {
        window->raise();
        window->activateWindow();
        x11::requestActivation(*window);
    });
}

bool windowsCanBeRaised() {
    return !QGuiApplication::platformName().startsWith("wayland");
}

QString reachingSentence(const QString& what) {
    return "Orvanta's " + what + " is open; press Alt+Tab to reach it.";
}

void keepAboveOthers(QWidget* window) {
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

} // namespace orvanta::shell
