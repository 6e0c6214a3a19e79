#pragma once

#include "Orvanta/hotkeys/HotkeyGrabbing.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <map>

namespace orvanta::hotkeys::portal {

// Global hot keys through the desktop portal's GlobalShortcuts service (Wayland). The
// desktop owns the keys: Orvanta proposes its combinations and the desktop assigns them,
// keeps the user's changes, and reports presses as signals.
//
// The session token is fixed, since some desktops (Plasma 5.27) name the stored
// shortcuts after it: a new token would lose the user's own assignments. The proposed
// keys go into CreateSession, where those desktops read them; when the session then
// holds none of them (portals that dropped that option), BindShortcuts asks for them.
// BindShortcuts is not called otherwise, because Plasma 5.27 answers it by opening its
// settings window on every launch.
class PortalGlobalShortcuts : public QObject, public HotkeyGrabbing {
    Q_OBJECT

  public:
    static constexpr const char* sessionToken = "orvanta";

    // Whether the session's portal offers global shortcuts; asks the bus and may wait up
    // to a few seconds while the portal starts.
    static bool isOffered(const QDBusConnection& bus);

    explicit PortalGlobalShortcuts(QDBusConnection bus);

    void setListener(Listener listener) override;
    // The first call opens the session with `keys` as proposals; the desktop decides from
    // then on, so later calls change nothing. No key is ever reported taken: the desktop
    // gives another key or none, and the shortcuts sentence says which.
    std::vector<HotkeyBinding> grab(const std::vector<HotkeyAssignment>& keys) override;
    std::optional<HotkeyAction> actionForEvent(const void*) const override { return std::nullopt; }

    // The portal's identifier of an action's shortcut ("describe", "question", …).
    static QString shortcutID(HotkeyAction action);
    // A combination written as the desktop portal takes a preferred trigger:
    // "ALT+LOGO+d", "ALT+LOGO+Up".
    static QString preferredTrigger(const HotkeyBinding& binding);

  private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

  private:
    using ResponseHandler = std::function<void(const QVariantMap& results)>;

    // Calls a portal method that answers through a Request object; `handler` gets the
    // results of a successful answer. `arguments` end with the options map, to which the
    // handle token is added.
    void request(const QString& method, QVariantList arguments, ResponseHandler handler);
    void createSession();
    void listShortcuts();
    void bindShortcuts();
    void reportTriggers(const QVariant& shortcuts);

    QDBusConnection bus_;
    Listener listener_;
    std::vector<HotkeyAssignment> keys_;
    bool started_ = false;
    bool bindAsked_ = false;
    QString session_;
    int nextToken_ = 0;
    std::map<QString, ResponseHandler> pending_; // by request object path
};

} // namespace orvanta::hotkeys::portal
