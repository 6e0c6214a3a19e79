/*
 * Implements the command-line side of the D-Bus control service. runControlCommand checks the
 * arguments, creates a QCoreApplication and confirms the service is registered on the session bus.
 * It then sends one blocking call and prints the reply. showRunningInstance asks an instance that
 * is already running to come forward.
 */
#include "Orvanta/shell/ControlClient.hpp"

#include "Orvanta/app/ControlCommands.hpp"
#include "Orvanta/shell/ControlService.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <iostream>

namespace orvanta::shell {
namespace {

// Long enough for a listing of windows; commands that take longer answer first.
constexpr int callTimeoutMs = 60000;

const char* usageText = "Usage: orvanta ctl COMMAND [ARGUMENT]\n"
                        "Commands: describe, ask TEXT, silence, transcript, toggle-auto, faster, "
                        "slower, menu, shortcuts, choose-window TEXT, stop, show, status, "
                        "transcript-text\n";

// False when the bus is unreachable, has no interface object, or the service name has no owner.
bool isRunning(const QDBusConnection& bus) {
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(ControlService::serviceName).value();
}

QDBusMessage call(const QDBusConnection& bus, const QString& interface, const QString& member,
                  const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        ControlService::serviceName, ControlService::objectPath, interface, member);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, callTimeoutMs);
}

// Returns 1 for a D-Bus error, which is printed to stderr, and 0 otherwise. A reply wrapped in a
// variant, as Properties.Get returns, is unwrapped and printed with exactly one trailing newline.
int printAnswer(const QDBusMessage& answer) {
    if (answer.type() == QDBusMessage::ErrorMessage) {
        std::cerr << "orvanta: " << answer.errorMessage().toStdString() << "\n";
        return 1;
    }
    if (answer.arguments().isEmpty())
        return 0;
    QVariant value = answer.arguments().first();
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    const std::string text = value.toString().toStdString();
    if (!text.empty())
        std::cout << text << (text.back() == '\n' ? "" : "\n");
    return 0;
}

} // namespace

int runControlCommand(const std::vector<std::string>& arguments) {
    // Accepts one command with at most one argument; anything else prints the usage text and
    // returns 2.
    if (arguments.empty() || arguments.size() > 2) {
        std::cerr << usageText;
        return 2;
    }
    // A QCoreApplication is created for the D-Bus calls, with a fixed argv that names only the
    // program.
    int argc = 1;
    char name[] = "orvanta";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!isRunning(bus)) {
        std::cerr << "Orvanta is not running\n";
        return 1;
    }
    const QString member = QString::fromStdString(app::ControlCommands::memberName(arguments[0]));
    // status and transcript-text are read through Properties.Get as properties of the control
    // interface, using the mapped member name as the property name.
    if (arguments[0] == "status" || arguments[0] == "transcript-text") {
        return printAnswer(call(bus, "org.freedesktop.DBus.Properties", "Get",
                                {QString(ControlService::interfaceName), member}));
    }
    QList<QVariant> callArguments;
    // The optional second word is passed as the call's single string argument.
    if (arguments.size() == 2)
        callArguments << QString::fromStdString(arguments[1]);
    return printAnswer(call(bus, ControlService::interfaceName, member, callArguments));
}

bool showRunningInstance() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!isRunning(bus))
        return false;
    const QString launched = QString::fromStdString(
        app::ControlCommands::memberName(ControlService::launchedAgainCommand));
    // Any reply other than ReplyMessage, such as an unknown-method error, leads to the Show
    // fallback.
    if (call(bus, ControlService::interfaceName, launched, {}).type() == QDBusMessage::ReplyMessage)
        return true;
    // An instance of an earlier version knows only Show.
    return call(bus, ControlService::interfaceName, "Show", {}).type() ==
           QDBusMessage::ReplyMessage;
}

} // namespace orvanta::shell
