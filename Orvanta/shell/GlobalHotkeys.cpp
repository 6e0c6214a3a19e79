#include "Orvanta/shell/GlobalHotkeys.hpp"

#include "Orvanta/hotkeys/x11/X11HotkeyGrabber.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QtGui/qguiapplication_platform.h>

namespace orvanta {
namespace {

std::unique_ptr<hotkeys::HotkeyGrabbing> platformGrabber() {
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        xcb_connection_t* connection = x11->connection();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (screen)
            return std::make_unique<hotkeys::x11::X11HotkeyGrabber>(connection, screen->root);
    }
    return std::make_unique<hotkeys::NullHotkeyGrabber>();
}

} // namespace

GlobalHotkeys::GlobalHotkeys(Handler handler)
    : GlobalHotkeys(platformGrabber(), std::move(handler)) {}

GlobalHotkeys::GlobalHotkeys(std::unique_ptr<hotkeys::HotkeyGrabbing> grabber, Handler handler)
    : grabber_(std::move(grabber)), handler_(std::move(handler)),
      context_(std::make_unique<QObject>()) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

GlobalHotkeys::~GlobalHotkeys() {
    if (auto* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

std::vector<hotkeys::HotkeyBinding>
GlobalHotkeys::grab(const std::vector<hotkeys::HotkeyAssignment>& keys) {
    return grabber_->grab(keys);
}

bool GlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto action = grabber_->actionForEvent(message);
    if (!action)
        return false;
    // The action runs after the event is handled, like every other command.
    // Queued on an object of this one, so a press still queued when the keys end is dropped.
    QMetaObject::invokeMethod(
        context_.get(), [this, action = *action] { handler_(action); }, Qt::QueuedConnection);
    return true;
}

} // namespace orvanta
