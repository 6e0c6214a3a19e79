#pragma once

#include "Orvanta/hotkeys/HotkeyGrabbing.hpp"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace orvanta {

// The global hot keys in the running application: grabs them through the platform's
// grabber (X11 key grabs when Qt runs on xcb; on Wayland the desktop portal's global
// shortcuts where the desktop offers them, else none), reads their presses from Qt's
// native events or the grabber's reports, and runs the handler for each press after the
// event is handled.
class GlobalHotkeys : public QAbstractNativeEventFilter {
  public:
    using Handler = std::function<void(hotkeys::HotkeyAction)>;
    using TriggersHandler = std::function<void(const std::vector<hotkeys::DesktopTrigger>&)>;

    // Needs the QGuiApplication to exist; must end before it. `triggers` hears the keys a
    // desktop service assigned.
    GlobalHotkeys(Handler handler, TriggersHandler triggers);
    // For tests: a grabber of the caller's choice.
    GlobalHotkeys(std::unique_ptr<hotkeys::HotkeyGrabbing> grabber, Handler handler,
                  TriggersHandler triggers = {});
    ~GlobalHotkeys() override;

    // Grabs the keys; returns the ones another program holds.
    std::vector<hotkeys::HotkeyBinding> grab(const std::vector<hotkeys::HotkeyAssignment>& keys);

    // False where the desktop offers no global keys at all.
    bool isAvailable() const { return grabber_->isAvailable(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void run(hotkeys::HotkeyAction action);

    std::unique_ptr<hotkeys::HotkeyGrabbing> grabber_;
    Handler handler_;
    std::unique_ptr<QObject> context_;
};

} // namespace orvanta
