#include "OrvantaKit/capture/portal/PortalWindowSystem.hpp"

#include "OrvantaKit/capture/portal/PipeWireWindowStream.hpp"
#include "OrvantaKit/capture/portal/ScreenCastPortal.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"

#include <gio/gdesktopappinfo.h>

namespace orvanta::portal {
namespace {

// Large enough that the capture is sized by the window itself, which only the stream knows.
constexpr Size placeholderFrame{1920, 1080};

// A desktop application's own name from its ID ("org.gnome.Terminal.desktop" →
// "Terminal"); nothing for IDs the desktop made up ("window:3") or unknown ones.
std::optional<std::string> applicationName(const std::optional<std::string>& applicationID) {
    if (!applicationID || applicationID->empty())
        return std::nullopt;
    GDesktopAppInfo* info = g_desktop_app_info_new(applicationID->c_str());
    if (!info)
        return std::nullopt;
    std::optional<std::string> name;
    if (const char* text = g_app_info_get_name(G_APP_INFO(info)); text && *text)
        name = text;
    g_object_unref(info);
    return name;
}

// The session and its stream, ended together: the session's watch first, so that no
// end is reported from the portal's thread while the stream goes.
class PortalWindowStream : public WindowStream {
  public:
    PortalWindowStream(std::unique_ptr<ScreenCastSession> session,
                       std::unique_ptr<PipeWireWindowStream> stream, WindowRecord window)
        : session_(std::move(session)), stream_(std::move(stream)), window_(std::move(window)) {}
    ~PortalWindowStream() override { stop(5.0); }

    void stop(double timeoutSeconds) override {
        if (session_)
            session_->close();
        session_.reset();
        if (stream_)
            stream_->stop(timeoutSeconds);
    }
    std::optional<WindowRecord> chosenWindow() const override { return window_; }

  private:
    std::unique_ptr<ScreenCastSession> session_;
    std::unique_ptr<PipeWireWindowStream> stream_;
    WindowRecord window_;
};

} // namespace

PortalWindowSystem::PortalWindowSystem(std::shared_ptr<SettingsStore> settings, LogFunction log)
    : choices_(std::move(settings)), log_(std::move(log)) {}

PortalWindowSystem::~PortalWindowSystem() = default;

ScreenCastPortal& PortalWindowSystem::portalLocked() {
    if (!portal_) {
        try {
            portal_ = std::make_unique<ScreenCastPortal>();
        } catch (const std::runtime_error& error) {
            failLocked(error.what());
        }
    }
    return *portal_;
}

void PortalWindowSystem::failLocked(const std::string& reason) {
    lastError_ = reason;
    if (log_)
        log_("portalError reason=\"" + reason + "\"");
    throw OrvantaError::captureUnavailable();
}

std::vector<WindowRecord> PortalWindowSystem::listWindows() {
    std::vector<WindowRecord> records;
    if (auto choice = choices_.load())
        records.push_back(WindowRecord{.windowID = rememberedWindowID,
                                       .applicationName = choice->applicationName,
                                       .title = choice->windowTitle,
                                       .frame = placeholderFrame});
    records.push_back(WindowRecord{.windowID = chooserWindowID,
                                   .applicationName = chooserApplicationName,
                                   .title = chooserTitle,
                                   .frame = placeholderFrame});
    std::lock_guard lock(mutex_);
    lastError_.reset();
    return records;
}

std::unique_ptr<WindowStream>
PortalWindowSystem::startStream(std::uint32_t windowID, const StreamConfiguration& configuration,
                                StreamHandlers handlers) {
    std::unique_lock lock(mutex_);
    lastError_.reset();
    std::optional<std::string> token;
    if (windowID == rememberedWindowID) {
        auto choice = choices_.load();
        if (!choice)
            failLocked("No shared window is remembered; choose one in the desktop's dialog.");
        token = choice->restoreToken;
    } else if (windowID != chooserWindowID) {
        failLocked("The desktop's dialog picks the window to share; there is no window " +
                   std::to_string(windowID) + ".");
    }
    ScreenCastPortal& portal = portalLocked();
    std::function<void()> onChooserOpening = onChooserOpening_;
    lock.unlock(); // the dialog can take as long as the user needs

    if (!token && onChooserOpening)
        onChooserOpening();
    std::unique_ptr<ScreenCastSession> session;
    std::string failure;
    try {
        session = portal.chooseWindow(token);
    } catch (const ChoiceCancelled&) {
        failure = DesktopWindowChoice::cancelledSentence;
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    if (!session) {
        choices_.restoreAfterUnfinishedChoice();
        lock.lock();
        failLocked(failure);
    }
    // Every start hands out a new token; the old one may no longer work.
    if (const auto& newToken = session->restoreToken()) {
        const auto names = portal.windowNames(*newToken);
        choices_.save(*newToken, applicationName(names.applicationID), names.title);
    } else {
        choices_.restoreAfterUnfinishedChoice();
    }

    std::unique_ptr<PipeWireWindowStream> stream;
    try {
        stream = PipeWireWindowStream::start(session->takePipeWireFd(), session->nodeID(),
                                             configuration.minimumFrameIntervalSeconds,
                                             std::move(handlers));
    } catch (const std::runtime_error& error) {
        lock.lock();
        failLocked(error.what());
    }
    PipeWireWindowStream* pictures = stream.get();
    session->watchClosed([pictures] { pictures->endFromOutside(); });
    if (log_)
        log_("portalStreamStarted node=" + std::to_string(session->nodeID()) +
             " restored=" + (token ? "true" : "false"));
    // What the desktop said of the window, or the unnamed window when it said nothing.
    const auto choice = choices_.load();
    WindowRecord window{.windowID = rememberedWindowID,
                        .applicationName = choice ? choice->applicationName
                                                  : ScreenCastChoiceStore::unnamedApplication,
                        .title = choice ? choice->windowTitle
                                        : ScreenCastChoiceStore::unnamedWindowTitle,
                        .frame = placeholderFrame};
    return std::make_unique<PortalWindowStream>(std::move(session), std::move(stream),
                                                std::move(window));
}

std::optional<std::string> PortalWindowSystem::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void PortalWindowSystem::setOnChooserOpening(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onChooserOpening_ = std::move(callback);
}

std::optional<std::string> PortalWindowSystem::windowSharingProblem() {
    std::lock_guard lock(mutex_);
    try {
        return portalLocked().windowSharingProblem();
    } catch (const OrvantaError&) {
        return lastError_;
    }
}

} // namespace orvanta::portal
