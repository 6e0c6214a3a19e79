/*
 * Implements HotkeyGrabbing over the desktop portal's GlobalShortcuts D-Bus interface. grab
 * subscribes to the Activated and ShortcutsChanged signals and starts a chain of asynchronous
 * requests: CreateSession, then ListShortcuts, then BindShortcuts only when the list comes back
 * empty. Each request answers through its own Request object, which is matched by path in pending_
 * and handled by onResponse. Assigned triggers go to the listener's desktopTriggers, and presses
 * in this session go to its pressed callback.
 */
#include "Orvanta/hotkeys/portal/PortalGlobalShortcuts.hpp"

#include "Orvanta/hotkeys/HotkeyTable.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <iostream>

namespace orvanta::hotkeys::portal {

// One shortcut on the wire: (id, properties), D-Bus type (sa{sv}).
struct PortalShortcut {
    QString id;
    // Holds "description" and "preferred_trigger" when sent, and "trigger_description" in the
    // desktop's answers.
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// Marshals the shortcut as a D-Bus structure, giving the (sa{sv}) element type. The reading
// operator must mirror it field for field.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace orvanta::hotkeys::portal

// Lets QVariant hold the type, which qDBusRegisterMetaType requires.
Q_DECLARE_METATYPE(orvanta::hotkeys::portal::PortalShortcut)

namespace orvanta::hotkeys::portal {
namespace {

const QString portalService = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";
const QString shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
// Limits the blocking probe in isOffered to five seconds.
constexpr int probeTimeoutMs = 5000;

void registerTypes() {
    // The static local makes the registration run once, on the first construction.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        return true;
    }();
    (void)registered;
}

// Tries each action's identifier in turn. An identifier the desktop sends for no known action
// yields nothing and is ignored.
std::optional<HotkeyAction> actionForID(const QString& id) {
    for (HotkeyAction action : allHotkeyActions)
        if (PortalGlobalShortcuts::shortcutID(action) == id)
            return action;
    return std::nullopt;
}

// Removes only a trailing full stop; text without one passes through unchanged.
std::string withoutFullStop(std::string text) {
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// The keys as the desktop shows them in its shortcut settings: "Orvanta describes the
// shared window", with our combination proposed.
PortalShortcuts proposals(const std::vector<HotkeyAssignment>& keys) {
    PortalShortcuts shortcuts;
    for (const HotkeyAssignment& key : keys) {
        QVariantMap properties;
        properties["description"] =
            QString::fromStdString("Orvanta " + withoutFullStop(HotkeyTable::purpose(key.action)));
        properties["preferred_trigger"] = PortalGlobalShortcuts::preferredTrigger(key.binding);
        shortcuts.append({PortalGlobalShortcuts::shortcutID(key.action), properties});
    }
    return shortcuts;
}

} // namespace

bool PortalGlobalShortcuts::isOffered(const QDBusConnection& bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, portalPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << shortcutsInterface << QString("version");
    // Blocks the caller. An error reply (for example an unknown interface or property) or a
    // timeout counts as not offered.
    const QDBusMessage reply = bus.call(get, QDBus::Block, probeTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus) : bus_(std::move(bus)) {
    registerTypes();
}

QString PortalGlobalShortcuts::shortcutID(HotkeyAction action) {
    const std::string key = HotkeyTable::settingsKey(action);
    // Takes the part after the last dot of the settings key: "orvanta.hotkey.describe" gives
    // "describe".
    return QString::fromStdString(key.substr(key.rfind('.') + 1));
}

QString PortalGlobalShortcuts::preferredTrigger(const HotkeyBinding& binding) {
    QString text;
    // Modifiers always come in the fixed order SHIFT, CTRL, ALT, LOGO, so Super+Alt+D gives
    // "ALT+LOGO+d".
    if (binding.modifiers & HotkeyBinding::shift)
        text += "SHIFT+";
    if (binding.modifiers & HotkeyBinding::control)
        text += "CTRL+";
    if (binding.modifiers & HotkeyBinding::alt)
        text += "ALT+";
    if (binding.modifiers & HotkeyBinding::super)
        text += "LOGO+";
    // The key by its keysym name: "d", "Up", "F5".
    QString key = QString::fromStdString(binding.key);
    return text + (key.size() == 1 ? key.toLower() : key);
}

void PortalGlobalShortcuts::setListener(Listener listener) {
    listener_ = std::move(listener);
}

std::vector<HotkeyBinding> PortalGlobalShortcuts::grab(const std::vector<HotkeyAssignment>& keys) {
    // Later calls return at once, leaving keys_ and the session as the first call set them.
    if (started_)
        return {};
    started_ = true;
    keys_ = keys;
    // The signals are subscribed before any session exists. Both handlers drop them until session_
    // holds the matching path.
    bus_.connect(portalService, portalPath, shortcutsInterface, "Activated", this,
                 SLOT(onActivated(QDBusMessage)));
    bus_.connect(portalService, portalPath, shortcutsInterface, "ShortcutsChanged", this,
                 SLOT(onShortcutsChanged(QDBusMessage)));
    createSession();
    return {};
}

void PortalGlobalShortcuts::request(const QString& method, QVariantList arguments,
                                    ResponseHandler handler) {
    // The counter makes each request's token, and therefore its path, unique for this object.
    const QString token = QString("orvanta_%1").arg(++nextToken_);
    // The portal builds the Request path from the caller's unique bus name without the ':' and
    // with '.' replaced by '_': ":1.42" gives "1_42".
    QString sender = bus_.baseService().mid(1);
    sender.replace('.', '_');
    const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    // Subscribed before the call, so an answer that comes at once is not missed.
    bus_.connect(portalService, path, "org.freedesktop.portal.Request", "Response", this,
                 SLOT(onResponse(QDBusMessage)));
    // The handler is stored under the Request path, and onResponse takes it out when the answer
    // comes.
    pending_[path] = std::move(handler);

    // Replaces the trailing options map with a copy that holds handle_token, which fixes the path
    // the portal answers on.
    QVariantMap options = arguments.takeLast().toMap();
    options["handle_token"] = token;
    arguments << options;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    // The watcher is parented to this object and deletes itself when finished; only a failed call
    // is acted on.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method, path](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (!finished->isError())
                    return;
                // A call that failed gets no Response, so its handler is dropped.
                pending_.erase(path);
                std::cerr << "orvanta: global shortcuts: " << method.toStdString()
                          << " failed: " << finished->error().message().toStdString() << "\n";
            });
}

void PortalGlobalShortcuts::onResponse(const QDBusMessage& message) {
    auto found = pending_.find(message.path());
    if (found == pending_.end())
        return;
    // The handler is moved out and erased before anything else, so each path is answered at most
    // once.
    ResponseHandler handler = std::move(found->second);
    pending_.erase(found);
    bus_.disconnect(portalService, message.path(), "org.freedesktop.portal.Request", "Response",
                    this, SLOT(onResponse(QDBusMessage)));
    const QVariantList arguments = message.arguments();
    // An answer with too few arguments, or with a nonzero code, drops the handler without calling
    // it, which ends the request chain.
    if (arguments.size() < 2)
        return;
    const uint response = arguments[0].toUInt();
    if (response != 0) {
        // 1: the user declined; 2: the desktop failed. Either way there are no keys.
        std::cerr << "orvanta: global shortcuts: the desktop answered " << response << "\n";
        return;
    }
    // The results are an a{sv} value, converted to a map for the handler.
    handler(qdbus_cast<QVariantMap>(arguments[1]));
}

void PortalGlobalShortcuts::createSession() {
    const PortalShortcuts shortcuts = proposals(keys_);
    QVariantMap options;
    options["session_handle_token"] = QString(sessionToken);
    options["shortcuts"] = QVariant::fromValue(shortcuts);
    request("CreateSession", {options}, [this](const QVariantMap& results) {
        // The handle may arrive as a string or as an object path; in both cases session_ ends up
        // holding the path text.
        session_ = results.value("session_handle").toString();
        if (session_.isEmpty())
            session_ = qdbus_cast<QDBusObjectPath>(results.value("session_handle")).path();
        // The session is listed only once it exists, because ListShortcuts must name it.
        listShortcuts();
    });
}

void PortalGlobalShortcuts::listShortcuts() {
    request("ListShortcuts", {QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap()},
            [this](const QVariantMap& results) {
                const auto listed = qdbus_cast<PortalShortcuts>(results.value("shortcuts"));
                // An empty list leads to a single BindShortcuts, and bindAsked_ keeps it to one
                // per object.
                if (listed.isEmpty() && !bindAsked_) {
                    bindShortcuts();
                    return;
                }
                // A non-empty list, or an empty one after binding was asked, is reported as it is.
                reportTriggers(results.value("shortcuts"));
            });
}

void PortalGlobalShortcuts::bindShortcuts() {
    bindAsked_ = true;
    const PortalShortcuts shortcuts = proposals(keys_);
    request("BindShortcuts",
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
             QString(), QVariantMap()},
            [this](const QVariantMap& results) { reportTriggers(results.value("shortcuts")); });
}

void PortalGlobalShortcuts::reportTriggers(const QVariant& shortcuts) {
    // Entries with an identifier of no action are skipped. An empty description is still passed
    // on, and desktopShortcutsSentence treats it as no key.
    std::vector<DesktopTrigger> triggers;
    for (const PortalShortcut& shortcut : qdbus_cast<PortalShortcuts>(shortcuts))
        if (auto action = actionForID(shortcut.id))
            triggers.push_back(
                {*action,
                 shortcut.properties.value("trigger_description").toString().toStdString()});
    // Nothing is reported while no listener is set.
    if (listener_.desktopTriggers)
        listener_.desktopTriggers(triggers);
}

void PortalGlobalShortcuts::onActivated(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || session_.isEmpty())
        return;
    // Portals before 1.17 send the signal to every listener: only our session counts.
    if (qdbus_cast<QDBusObjectPath>(arguments[0]).path() != session_)
        return;
    // An identifier that matches no action is ignored.
    if (auto action = actionForID(arguments[1].toString()); action && listener_.pressed)
        listener_.pressed(*action);
}

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // Changes to other sessions, or any that arrive before the session is known, are ignored.
    if (arguments.size() < 2 || qdbus_cast<QDBusObjectPath>(arguments[0]).path() != session_)
        return;
    reportTriggers(arguments[1]);
}

} // namespace orvanta::hotkeys::portal
