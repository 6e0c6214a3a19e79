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

void keepAboveOthers(QWidget* window) {
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

} // namespace orvanta::shell
