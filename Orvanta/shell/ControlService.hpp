#pragma once

#include "Orvanta/app/ControlCommands.hpp"

#include <QDBusVirtualObject>

namespace orvanta::shell {

// Serves the control commands on the session bus as the interface org.orvanta.Orvanta1
// at /org/orvanta/Orvanta: one method per command ("choose-window" is ChooseWindow,
// taking its argument as a string and answering with a string), and one read-only
// string property per text ("status" is Status).
class ControlService : public QDBusVirtualObject {
  public:
    static constexpr const char* serviceName = "org.orvanta.Orvanta";
    static constexpr const char* objectPath = "/org/orvanta/Orvanta";
    static constexpr const char* interfaceName = "org.orvanta.Orvanta1";
    // The command a second launch calls: the running instance says so and shows itself.
    static constexpr const char* launchedAgainCommand = "launched-again";

    explicit ControlService(const app::ControlCommands& commands, QObject* parent = nullptr);

    // Claims the name and serves the object. False when there is no session bus or
    // another process owns the name.
    bool registerOnSessionBus();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    bool handleProperties(const QDBusMessage& message, const QDBusConnection& connection);

    const app::ControlCommands& commands_;
};

} // namespace orvanta::shell
