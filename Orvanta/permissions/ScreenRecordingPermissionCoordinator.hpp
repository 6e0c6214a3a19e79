#pragma once

#include "Orvanta/permissions/ScreenRecordingPermissionPresenting.hpp"
#include "Orvanta/permissions/ScreenRecordingPermissionRelaunchCommand.hpp"
#include "OrvantaKit/capture/ScreenRecordingPermissionPollPlan.hpp"
#include "OrvantaKit/capture/ScreenRecordingProbe.hpp"
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace orvanta::permissions {

// Walks the user through granting screen capture: asks for it, brings the system's
// settings forward, polls until it is granted (giving the toggle advice once), then
// offers to restart Orvanta and does so. Every platform action is injected.
//
// beginFlowIfNeeded() blocks for up to the probe's timeout; polling runs on a thread
// of its own, from which the callbacks, the speech and the presenter are called.
class ScreenRecordingPermissionCoordinator {
  public:
    using RelaunchCommand = ScreenRecordingPermissionRelaunchCommand;

    struct Environment {
        std::shared_ptr<SpeechOutputting> speechOutput;
        std::shared_ptr<ScreenRecordingPermissionPresenting> presenter;
        ScreenRecordingProbe probe;
        std::function<bool()> requestAccess;
        // Where the system's screen-capture consent is managed, and how to open it.
        std::string settingsURL;
        std::function<bool(const std::string&)> openURL;
        // Brings Orvanta itself to the front.
        std::function<void()> activateApplication;
        ClockFunction now = systemNow;
        std::function<std::optional<RelaunchCommand>()> relaunchCommand;
        std::function<void(const RelaunchCommand&)> launchRelaunchCommand;
        std::function<void()> terminateApplication;
        // Waits `seconds` unless `stop` is requested first.
        std::function<void(double seconds, std::stop_token stop)> sleep;
    };

    static constexpr double pollIntervalSeconds = 4;
    static constexpr double toggleAdviceDelaySeconds = 15;
    static constexpr double pollTimeoutSeconds = 300;

    // Missing functions get the production ones (relaunch of /proc/self/exe, a real sleep,
    // the X11 request); the speech output and presenter must be given.
    explicit ScreenRecordingPermissionCoordinator(Environment environment);
    ~ScreenRecordingPermissionCoordinator();

    // Set before the flow starts.
    std::function<void(bool)> onPollingStateChange;
    std::function<void(bool)> onSpeechSuppressionChange;
    std::function<void(const std::string&)> onRestartFailure;

    // True when the flow is running (now or already), false when capture is allowed.
    bool beginFlowIfNeeded();
    void cancel();
    void openAndSurfaceSystemSettings();
    bool isPolling() const;
    bool isSpeechSuppressed() const;

  private:
    void startPolling(ScreenRecordingPermissionPollPlan plan);
    void poll(std::uint64_t task, ScreenRecordingPermissionPollPlan plan, std::stop_token stop);
    void clearPollingState(std::uint64_t task);
    void endSpeechSuppression();
    void handleGrantedPermission(std::uint64_t task);
    void relaunch();
    void speak(const std::string& text, SpeechQueueing queueing);
    void cancelSystemSettingsActivation();

    Environment environment_;
    mutable std::mutex mutex_; // guards the three fields below
    std::optional<std::uint64_t> pollTask_;
    std::uint64_t nextTask_ = 1;
    bool isSpeechSuppressed_ = false;
    // The flow may begin on a background thread while the main thread cancels it.
    std::mutex pollThreadMutex_; // guards replacing and stopping the thread below
    std::jthread pollThread_;
    std::mutex settingsActivationMutex_; // guards replacing and joining the thread below
    std::jthread systemSettingsActivation_;
};

} // namespace orvanta::permissions
