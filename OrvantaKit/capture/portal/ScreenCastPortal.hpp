#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace orvanta::portal {

// The desktop ended the window choice without a window: its dialog was cancelled.
class ChoiceCancelled : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One open screen-cast session of the desktop portal: the PipeWire stream of the chosen
// window and the descriptor to reach it. Closing (or destroying) it ends the capture.
class ScreenCastSession {
  public:
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    std::uint32_t nodeID() const { return nodeID_; }
    // The PipeWire connection's descriptor; the caller takes it over.
    int takePipeWireFd();
    // The token that restores this choice without a dialog next time (each start hands
    // out a new one).
    const std::optional<std::string>& restoreToken() const { return restoreToken_; }
    // Calls `onClosed` (on the portal's own thread) when the desktop closes the session;
    // not after close().
    void watchClosed(std::function<void()> onClosed);
    void close();

  private:
    friend class ScreenCastPortal;
    struct ClosedWatch;
    ScreenCastSession() = default;

    GDBusConnection* connection_ = nullptr;
    std::string handle_;
    std::uint32_t nodeID_ = 0;
    int pipeWireFd_ = -1;
    std::optional<std::string> restoreToken_;
    std::unique_ptr<ClosedWatch> closedWatch_;
};

// The desktop's window-sharing service (xdg-desktop-portal ScreenCast, version 4 or
// later) on the session bus.
class ScreenCastPortal {
  public:
    // What the desktop said about a window it restores: its application ID and title.
    struct WindowNames {
        std::optional<std::string> applicationID;
        std::optional<std::string> title;
    };

    // Throws std::runtime_error when there is no session bus.
    ScreenCastPortal();
    ~ScreenCastPortal();
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    // Why this desktop cannot share one window through the portal; nothing when it can.
    std::optional<std::string> windowSharingProblem();

    // Asks the desktop for one window, cursor hidden, remembered until revoked. With a
    // `restoreToken` the desktop restores that choice without its dialog when it still
    // can. Blocks until the user has answered the dialog. Throws ChoiceCancelled when
    // the dialog was cancelled, std::runtime_error with a sentence for anything else.
    std::unique_ptr<ScreenCastSession> chooseWindow(const std::optional<std::string>& restoreToken);

    // GNOME keeps the restored window's application ID and title with the token; other
    // desktops (or another format) give nothing.
    WindowNames windowNames(const std::string& restoreToken);

  private:
    GDBusConnection* connection_ = nullptr;
    std::string senderPath_;
    std::uint64_t tokenCounter_ = 0;
};

} // namespace orvanta::portal
