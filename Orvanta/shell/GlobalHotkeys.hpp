#pragma once

#include "Orvanta/hotkeys/HotkeyGrabbing.hpp"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace orvanta {

// The global hot keys in the running application: grabs them through the platform's
// grabber (X11 key grabs when Qt runs on xcb, none otherwise), reads their presses from
// Qt's native events and runs the handler for each press after the event is handled.
class GlobalHotkeys : public QAbstractNativeEventFilter {
  public:
    using Handler = std::function<void(hotkeys::HotkeyAction)>;

    // Needs the QGuiApplication to exist; must end before it.
    explicit GlobalHotkeys(Handler handler);
    // For tests: a grabber of the caller's choice.
    GlobalHotkeys(std::unique_ptr<hotkeys::HotkeyGrabbing> grabber, Handler handler);
    ~GlobalHotkeys() override;

    // Grabs the keys; returns the ones another program holds.
    std::vector<hotkeys::HotkeyBinding> grab(const std::vector<hotkeys::HotkeyAssignment>& keys);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    std::unique_ptr<hotkeys::HotkeyGrabbing> grabber_;
    Handler handler_;
    std::unique_ptr<QObject> context_;
};

} // namespace orvanta
