/*
 * Serves the control commands on the session bus as a virtual object. registerOnSessionBus
 * registers the object at its path, then claims the service name, after which Qt routes calls for
 * that path to handleMessage. Control-interface calls are matched to a command and checked for
 * their argument, then run on the event loop and answered by a delayed reply. Properties calls go
 * to handleProperties, and introspect describes the same command list that handleMessage
 * dispatches.
 */
#include "Orvanta/shell/ControlService.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaObject>
#include <QVariantMap>

namespace orvanta::shell {
namespace {

// Standard D-Bus interface for Get, GetAll and Set; calls on it are answered by handleProperties.
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// Error name sent back when a command's handler reports failure, with the handler's text as the
// message.
constexpr const char* failedError = "org.orvanta.Orvanta1.Error.Failed";

// Maps a command name to its D-Bus member name, as "choose-window" to ChooseWindow.
QString member(const std::string& commandName) {
    return QString::fromStdString(app::ControlCommands::memberName(commandName));
}

} // namespace

// Keeps only a reference, so the commands must outlive this service.
ControlService::ControlService(const app::ControlCommands& commands, QObject* parent)
    : QDBusVirtualObject(parent), commands_(commands) {}

bool ControlService::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // SingleNode serves exactly this path, with no child objects below it.
    if (!bus.registerVirtualObject(objectPath, this, QDBusConnection::SingleNode))
        return false;
    // When another process owns the name, the object is unregistered again, so a failed claim
    // leaves nothing served.
    if (!bus.registerService(serviceName)) {
        bus.unregisterObject(objectPath);
        return false;
    }
    return true;
}

QString ControlService::introspect(const QString&) const {
    // Returns only the interface element: one method per command, with an "in" string only when
    // the command requires an argument, and each method answering one string.
    QString xml = QString("<interface name=\"%1\">\n").arg(interfaceName);
    for (const auto& command : commands_.all()) {
        xml += QString("  <method name=\"%1\">\n").arg(member(command.name));
        if (command.argument == app::ControlCommands::Argument::required)
            xml += "    <arg name=\"argument\" type=\"s\" direction=\"in\"/>\n";
        xml += "    <arg name=\"result\" type=\"s\" direction=\"out\"/>\n  </method>\n";
    }
    for (const auto& [name, read] : commands_.properties())
        xml += QString("  <property name=\"%1\" type=\"s\" access=\"read\"/>\n").arg(member(name));
    return xml + "</interface>\n";
}

bool ControlService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Properties calls are taken before the interface filter below, which would otherwise reject
    // them.
    if (message.interface() == propertiesInterface)
        return handleProperties(message, connection);
    // A call that names no interface is taken as addressed to the control interface.
    if (!message.interface().isEmpty() && message.interface() != interfaceName)
        return false;

    const std::string name = app::ControlCommands::commandName(message.member().toStdString());
    const app::ControlCommands::Command* command = commands_.find(name);
    const QList<QVariant> arguments = message.arguments();
    const bool wantsArgument =
        command && command->argument == app::ControlCommands::Argument::required;
    // A wrong argument count or type is refused like a misspelled name: ChooseWindow called with
    // no argument, or with a number, gets UnknownMethod.
    if (!command || arguments.size() != (wantsArgument ? 1 : 0) ||
        (wantsArgument && arguments[0].typeId() != QMetaType::QString)) {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                 "No such command: " + message.member()));
        return true;
    }
    // Tells Qt the reply comes later, so it sends none of its own when this returns.
    message.setDelayedReply(true);
    const std::string argument = wantsArgument ? arguments[0].toString().toStdString() : "";
    // The commands run on the main thread, after this call has returned.
    QMetaObject::invokeMethod(
        this,
        [handler = command->handler, argument, message, connection] {
            // Message and connection are captured by value so the answer can be sent whenever the
            // handler calls back; queued with this object as context, a call still pending when
            // the service is destroyed never runs.
            handler(argument, [message, connection](const app::ControlCommands::Result& result) {
                const QString text = QString::fromStdString(result.text);
                connection.send(result.ok ? message.createReply(text)
                                          : message.createErrorReply(failedError, text));
            });
        },
        Qt::QueuedConnection);
    return true;
}

bool ControlService::handleProperties(const QDBusMessage& message,
                                      const QDBusConnection& connection) {
    const QList<QVariant> arguments = message.arguments();
    // The first argument must name the control interface; anything else, including no arguments,
    // is refused as an unknown interface.
    if (arguments.isEmpty() || arguments[0].toString() != interfaceName) {
        connection.send(
            message.createErrorReply(QDBusError::UnknownInterface, "Unknown interface"));
        return true;
    }
    if (message.member() == "GetAll") {
        QVariantMap all;
        // Each property's text is read fresh from its reader on every call.
        for (const auto& [name, read] : commands_.properties())
            all.insert(member(name), QString::fromStdString(read()));
        connection.send(message.createReply(all));
        return true;
    }
    if (message.member() == "Get" && arguments.size() == 2) {
        // The second argument is the D-Bus property name, mapped back to its text name, as Status
        // to "status".
        const std::string name =
            app::ControlCommands::commandName(arguments[1].toString().toStdString());
        auto found = commands_.properties().find(name);
        if (found != commands_.properties().end()) {
            // Properties.Get answers with a variant, so the string is wrapped in QDBusVariant.
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QString::fromStdString(found->second())))));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownProperty, "No such property"));
        return true;
    }
    // Set, and a Get without exactly two arguments, end here.
    connection.send(message.createErrorReply(QDBusError::NotSupported, "Properties are read-only"));
    return true;
}

} // namespace orvanta::shell
