/*
 * Picks one grabber for the platform, hands it the keys to grab, and turns its reports into calls
 * of the handler. Presses arrive two ways: as xcb events that the native event filter passes to
 * the grabber to recognise, or as the grabber's own listener calls. Both go through run, which
 * queues the handler on the event loop.
 */
#include "Orvanta/shell/GlobalHotkeys.hpp"

#include "Orvanta/hotkeys/portal/PortalGlobalShortcuts.hpp"
#include "Orvanta/hotkeys/x11/X11HotkeyGrabber.hpp"

#include <QDBusConnection>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QtGui/qguiapplication_platform.h>

namespace orvanta {
namespace {

// Tries X11 first, grabbing on the first screen's root window so the keys count anywhere on that
// display; then the portal when the session bus offers it; else a grabber that grabs nothing.
std::unique_ptr<hotkeys::HotkeyGrabbing> platformGrabber() {
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        xcb_connection_t* connection = x11->connection();
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (screen)
            return std::make_unique<hotkeys::x11::X11HotkeyGrabber>(connection, screen->root);
    }
    if (hotkeys::portal::PortalGlobalShortcuts::isOffered(QDBusConnection::sessionBus()))
        return std::make_unique<hotkeys::portal::PortalGlobalShortcuts>(
            QDBusConnection::sessionBus());
    return std::make_unique<hotkeys::NullHotkeyGrabber>();
}

} // namespace

GlobalHotkeys::GlobalHotkeys(Handler handler, TriggersHandler triggers)
    : GlobalHotkeys(platformGrabber(), std::move(handler), std::move(triggers)) {}

GlobalHotkeys::GlobalHotkeys(std::unique_ptr<hotkeys::HotkeyGrabbing> grabber, Handler handler,
                             TriggersHandler triggers)
    : grabber_(std::move(grabber)), handler_(std::move(handler)),
      context_(std::make_unique<QObject>()) {
    hotkeys::HotkeyGrabbing::Listener listener;
    // Listener presses take the same queued path as native events.
    listener.pressed = [this](hotkeys::HotkeyAction action) { run(action); };
    listener.desktopTriggers = std::move(triggers);
    grabber_->setListener(std::move(listener));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

GlobalHotkeys::~GlobalHotkeys() {
    // The application may already be gone by now; then there is no filter left to remove.
    if (auto* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

std::vector<hotkeys::HotkeyBinding>
GlobalHotkeys::grab(const std::vector<hotkeys::HotkeyAssignment>& keys) {
    return grabber_->grab(keys);
}

bool GlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Only xcb events can carry X11 key presses; every other event passes through untouched.
    if (eventType != "xcb_generic_event_t")
        return false;
    auto action = grabber_->actionForEvent(message);
    if (!action)
        return false;
    run(*action);
    // Returning true consumes the event, so Qt delivers the hot key press nowhere else.
    return true;
}

// context_ is declared last, so it is destroyed before handler_ and pending presses are dropped
// first.
void GlobalHotkeys::run(hotkeys::HotkeyAction action) {
    // The action runs after the event is handled, like every other command.
    // Queued on an object of this one, so a press still queued when the keys end is dropped.
    QMetaObject::invokeMethod(
        context_.get(), [this, action] { handler_(action); }, Qt::QueuedConnection);
}

} // namespace orvanta
