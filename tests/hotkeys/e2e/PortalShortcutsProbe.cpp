// Runs the portal's global shortcuts with the default keys and prints what the desktop
// reports, one line each, for kwin_shortcuts_test.py:
//   offered | not offered
//   triggers describe=Meta+Alt+D;question=…
//   pressed describe

#include "Orvanta/hotkeys/portal/PortalGlobalShortcuts.hpp"

#include "OrvantaKit/core/SettingsStore.hpp"

#include <QCoreApplication>
#include <QDBusConnection>

#include <iostream>

using namespace orvanta::hotkeys;

// Prints "offered" or "not offered" before anything else, and stops with status 1 when the portal
// is missing. Presses and trigger reports arrive as callbacks, so the probe then runs the Qt event
// loop until the process is stopped.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!portal::PortalGlobalShortcuts::isOffered(bus)) {
        std::cout << "not offered" << std::endl;
        return 1;
    }
    std::cout << "offered" << std::endl;
    portal::PortalGlobalShortcuts shortcuts(bus);
    HotkeyGrabbing::Listener listener;
    // Each press prints the action's portal shortcut ID.
    listener.pressed = [](HotkeyAction action) {
        std::cout << "pressed " << portal::PortalGlobalShortcuts::shortcutID(action).toStdString()
                  << std::endl;
    };
    // The reported triggers print as one line of ID=description pairs, each ended by ';'.
    listener.desktopTriggers = [](const std::vector<DesktopTrigger>& triggers) {
        std::string line = "triggers ";
        for (const DesktopTrigger& trigger : triggers)
            line += portal::PortalGlobalShortcuts::shortcutID(trigger.action).toStdString() + "=" +
                    trigger.description + ";";
        std::cout << line << std::endl;
    };
    shortcuts.setListener(listener);
    // Grabs the defaults, taken from an empty in-memory store.
    shortcuts.grab(HotkeyTable::assignments(*orvanta::SettingsStore::inMemory()));
    return QCoreApplication::exec();
}
