/*
 * Runs the flow for getting screen recording permission. It requests access and probes once. If
 * capture is not yet allowed, it silences speech, opens and raises the settings window, and polls
 * on a background thread until permission is granted or the plan times out. On a grant it offers a
 * restart and relaunches. Polling and suppression state live under mutex_; pollThreadMutex_ and
 * settingsActivationMutex_ guard the two thread objects. Each polling loop carries a task number,
 * so a loop that was superseded cannot clear a newer one's state.
 */
#include "Orvanta/permissions/ScreenRecordingPermissionCoordinator.hpp"

#include "OrvantaKit/capture/ScreenRecordingPermission.hpp"
#include "OrvantaKit/capture/ScreenRecordingPermissionPollController.hpp"
#include "OrvantaKit/core/Text.hpp"

#include <condition_variable>

namespace orvanta::permissions {
namespace {

// The predicate is never true, so the wait returns only when the time runs out or a stop is
// requested on the token.
void sleepUnlessStopped(double seconds, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
}

} // namespace

// Missing hooks get defaults that do nothing or report failure. speechOutput, presenter and probe
// get no default and are used directly later.
ScreenRecordingPermissionCoordinator::ScreenRecordingPermissionCoordinator(Environment environment)
    : environment_(std::move(environment)) {
    Environment& e = environment_;
    if (!e.requestAccess)
        e.requestAccess = &ScreenRecordingPermission::request;
    if (!e.openURL)
        e.openURL = [](const std::string&) { return false; };
    if (!e.activateApplication)
        e.activateApplication = [] {};
    if (!e.now)
        e.now = systemNow;
    if (!e.relaunchCommand)
        e.relaunchCommand = [] { return RelaunchCommand::currentProcess(); };
    if (!e.launchRelaunchCommand)
        e.launchRelaunchCommand = [](const RelaunchCommand& command) {
            launchScreenRecordingPermissionRelaunchCommand(command);
        };
    if (!e.terminateApplication)
        e.terminateApplication = [] {};
    if (!e.sleep)
        e.sleep = sleepUnlessStopped;
}

// The delayed settings activation is cancelled before joining, so the join does not wait out its
// half-second sleep.
ScreenRecordingPermissionCoordinator::~ScreenRecordingPermissionCoordinator() {
    std::lock_guard pollThreadLock(pollThreadMutex_);
    pollThread_.request_stop();
    cancelSystemSettingsActivation();
    if (pollThread_.joinable())
        pollThread_.join();
    cancelSystemSettingsActivation(); // the loop may have started one meanwhile
}

// request_stop wakes the sleeping helper through its stop token, so the join returns without
// waiting out the delay.
void ScreenRecordingPermissionCoordinator::cancelSystemSettingsActivation() {
    std::lock_guard lock(settingsActivationMutex_);
    systemSettingsActivation_.request_stop();
    if (systemSettingsActivation_.joinable())
        systemSettingsActivation_.join();
}

bool ScreenRecordingPermissionCoordinator::isPolling() const {
    std::lock_guard lock(mutex_);
    return pollTask_.has_value();
}

bool ScreenRecordingPermissionCoordinator::isSpeechSuppressed() const {
    std::lock_guard lock(mutex_);
    return isSpeechSuppressed_;
}

void ScreenRecordingPermissionCoordinator::speak(const std::string& text, SpeechQueueing queueing) {
    environment_.speechOutput->speak(text, queueing);
}

// Returns true when a flow is running or has just started, and false when capture is already
// allowed.
bool ScreenRecordingPermissionCoordinator::beginFlowIfNeeded() {
    if (isPolling())
        return true;
    environment_.requestAccess();
    // Probe before silencing anything: where capture is allowed (always on X11) the flow
    // does not take over, and whatever is being said, such as the capture guidance that
    // led here, must be heard to its end.
    if (environment_.probe.probe()) {
        // Also ends any suppression or polling left from an earlier flow.
        cancel();
        return false;
    }
    bool startSuppression;
    {
        std::lock_guard lock(mutex_);
        if (pollTask_)
            return true; // another caller took over meanwhile
        // Only the caller that turns suppression on stops the current speech and reports the
        // change.
        startSuppression = !isSpeechSuppressed_;
        isSpeechSuppressed_ = true;
    }
    if (startSuppression) {
        environment_.speechOutput->stopSpeaking();
        if (onSpeechSuppressionChange)
            onSpeechSuppressionChange(true);
    }
    openAndSurfaceSystemSettings();
    if (!isSpeechSuppressed()) {
        environment_.activateApplication();
        speak("Orvanta needs Screen Recording permission. System Settings is now the frontmost "
              "window. Enable Orvanta there. When permission is granted, I will ask you to "
              "restart Orvanta.",
              SpeechQueueing::interrupt);
    }
    environment_.presenter->activateSystemSettings();
    // Each interval is measured from this start time.
    startPolling({.startedAt = environment_.now(),
                  .interval = pollIntervalSeconds,
                  .toggleAdviceDelay = toggleAdviceDelaySeconds,
                  .timeout = pollTimeoutSeconds});
    return true;
}

void ScreenRecordingPermissionCoordinator::openAndSurfaceSystemSettings() {
    environment_.activateApplication();
    environment_.openURL(environment_.settingsURL);
    environment_.presenter->activateSystemSettings();
    // Settings windows often come up behind the one that asked; try once more shortly.
    std::lock_guard lock(settingsActivationMutex_);
    // Assigning to a joinable jthread first requests its stop and joins it, so an earlier pending
    // activation is cancelled here.
    systemSettingsActivation_ = std::jthread([this](std::stop_token stop) {
        environment_.sleep(0.5, stop);
        if (!stop.stop_requested())
            environment_.presenter->activateSystemSettings();
    });
}

void ScreenRecordingPermissionCoordinator::startPolling(ScreenRecordingPermissionPollPlan plan) {
    std::uint64_t task;
    {
        std::lock_guard lock(mutex_);
        // Task numbers only grow, so a stale loop's number never matches a newer pollTask_.
        task = nextTask_++;
        pollTask_ = task;
    }
    // Called outside mutex_, so the callback may call isPolling() without deadlocking.
    if (onPollingStateChange)
        onPollingStateChange(true);
    // Replacing the thread object waits for an earlier loop, which has already ended.
    std::lock_guard pollThreadLock(pollThreadMutex_);
    pollThread_ =
        std::jthread([this, task, plan](std::stop_token stop) { poll(task, plan, stop); });
}

void ScreenRecordingPermissionCoordinator::poll(std::uint64_t task,
                                                ScreenRecordingPermissionPollPlan plan,
                                                std::stop_token stop) {
    using Plan = ScreenRecordingPermissionPollPlan;
    // The controller both probes and decides the status; each evaluate() call is one attempt.
    ScreenRecordingPermissionPollController controller(
        plan, [this] { return environment_.probe.probe(); }, environment_.now);
    for (;;) {
        if (stop.stop_requested())
            return clearPollingState(task);
        ScreenRecordingPermissionPollAttempt attempt = controller.evaluate();
        if (stop.stop_requested()) // cancelled while probing: the answer is not wanted
            return clearPollingState(task);
        if (attempt.shouldSpeakToggleAdvice) {
            if (!isSpeechSuppressed()) {
                environment_.activateApplication();
                // Queued rather than interrupting, so anything already being said finishes first.
                speak(Plan::togglePermissionAdvice, SpeechQueueing::enqueue);
            }
            environment_.presenter->activateSystemSettings();
        }
        Plan::FlowAction action = Plan::flowAction(attempt.status);
        if (auto next = std::get_if<Plan::ContinuePolling>(&action)) {
            double wait = next->nextPollAt - environment_.now();
            // If the next poll time has already passed, the loop only yields and then probes
            // again.
            if (wait > 0)
                environment_.sleep(wait, stop);
            else
                std::this_thread::yield();
            continue;
        }
        if (std::holds_alternative<Plan::SurfaceRestartPrompt>(action))
            return handleGrantedPermission(task);
        clearPollingState(task); // timed out; nothing is said
        endSpeechSuppression();
        return;
    }
}

// If the state now belongs to another task, or cancel() has already cleared it, nothing happens.
// In that case onPollingStateChange(false) is not reported a second time.
void ScreenRecordingPermissionCoordinator::clearPollingState(std::uint64_t task) {
    {
        std::lock_guard lock(mutex_);
        if (pollTask_ != task)
            return;
        pollTask_.reset();
    }
    if (onPollingStateChange)
        onPollingStateChange(false);
}

// Reports only the change from suppressed to not suppressed; repeated calls are silent.
void ScreenRecordingPermissionCoordinator::endSpeechSuppression() {
    {
        std::lock_guard lock(mutex_);
        if (!isSpeechSuppressed_)
            return;
        isSpeechSuppressed_ = false;
    }
    if (onSpeechSuppressionChange)
        onSpeechSuppressionChange(false);
}

// Stops the loop without joining it, so callers do not wait for a probe in progress. The loop sees
// the stop and finds pollTask_ already cleared.
void ScreenRecordingPermissionCoordinator::cancel() {
    std::optional<std::uint64_t> task;
    {
        std::lock_guard lock(mutex_);
        task = pollTask_;
        pollTask_.reset();
    }
    if (task) {
        {
            std::lock_guard pollThreadLock(pollThreadMutex_);
            pollThread_.request_stop();
        }
        if (onPollingStateChange)
            onPollingStateChange(false);
    }
    endSpeechSuppression();
}

// Runs on the polling thread. Suppression is ended before speaking so that the announcement below
// can be heard.
void ScreenRecordingPermissionCoordinator::handleGrantedPermission(std::uint64_t task) {
    clearPollingState(task);
    cancelSystemSettingsActivation();
    endSpeechSuppression();
    if (!isSpeechSuppressed())
        speak("Screen Recording permission is granted, so restart Orvanta now or choose Not Now "
              "and reopen it later.",
              SpeechQueueing::interrupt);
    // A true answer means the user chose to restart.
    if (environment_.presenter->presentRestartPrompt()) {
        relaunch();
        return;
    }
    if (!isSpeechSuppressed())
        speak("Screen descriptions will not work until you quit and reopen Orvanta.",
              SpeechQueueing::interrupt);
}

// The application is terminated only after the new command was launched. Any std::exception from
// either step is reported through onRestartFailure with its trimmed message, or with the default
// text when that message is empty.
void ScreenRecordingPermissionCoordinator::relaunch() {
    std::string message;
    try {
        auto command = environment_.relaunchCommand();
        if (!command)
            throw RelaunchError::missingApplicationBundle();
        environment_.launchRelaunchCommand(*command);
        environment_.terminateApplication();
        return;
    } catch (const std::exception& error) {
        message = text::trimmed(error.what());
    }
    if (message.empty())
        message = "Automatic restart failed.";
    if (onRestartFailure)
        onRestartFailure(message);
}

} // namespace orvanta::permissions
