#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/ErrorMessage.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvanta {
namespace {

std::shared_ptr<PixelDiffChangeDetector>
contentDetectorFor(const std::shared_ptr<ChangeDetecting>& changeDetector) {
    if (auto pixel = std::dynamic_pointer_cast<PixelDiffChangeDetector>(changeDetector))
        return pixel;
    double threshold = 0.12;
    if (auto runtime = std::dynamic_pointer_cast<RuntimeSlideChangeDetector>(changeDetector))
        threshold = runtime->threshold();
    return std::make_shared<PixelDiffChangeDetector>(threshold, 32);
}

} // namespace

bool WatchCoordinator::State::operator==(const State& other) const {
    if (kind_ != other.kind_ || target_.has_value() != other.target_.has_value())
        return false;
    if (!target_)
        return true;
    return target_->id == other.target_->id && target_->appName == other.target_->appName &&
           target_->title == other.target_->title &&
           target_->isOnScreen == other.target_->isOnScreen;
}

WatchCoordinator::WatchCoordinator(Passkey, Services services, Configuration configuration,
                                   Environment environment)
    : frameSource_(std::move(services.frameSource)),
      changeDetector_(std::move(services.changeDetector)),
      describer_(std::move(services.describer)), speechOutput_(std::move(services.speechOutput)),
      activitySource_(std::move(services.activitySource)),
      activityPolicy_(std::move(services.activityPolicy)),
      usageMetrics_(std::move(services.usageMetrics)),
      frozenFrameQA_(std::move(services.questionAnswerer)),
      clock_(environment.clock ? std::move(environment.clock) : ClockFunction(systemNow)),
      screenRecordingPermissionPreflight_(
          std::move(environment.screenRecordingPermissionPreflight)),
      captureGuidance_(environment.captureGuidance),
      debugLog_(environment.debugLog ? std::move(environment.debugLog)
                                     : LogFunction(OrvantaDebugLog::record)),
      recordLog_(environment.recordLog ? std::move(environment.recordLog)
                                       : LogFunction(OrvantaDebugLog::record)),
      earconCooldown_(std::max(configuration.earconCooldown, 0.0)),
      watchdogInterval_(std::max(configuration.watchdogInterval, 0.1)),
      autoDescribeOnChange_(configuration.autoDescribeOnChange),
      automaticVerbosity_(configuration.automaticVerbosity),
      automaticUseOCR_(configuration.automaticUseOCR),
      describeChangesOnly_(configuration.describeChangesOnly),
      focusSharedContentEnabled_(configuration.focusSharedContentEnabled),
      meetingAwareSpeechEnabled_(configuration.meetingAwareSpeechEnabled) {
    if (!screenRecordingPermissionPreflight_)
        screenRecordingPermissionPreflight_ = [] { return true; };
    changeScoreReporter_ = std::dynamic_pointer_cast<ChangeScoreReporting>(changeDetector_);
    contentRegionDescriber_ = std::dynamic_pointer_cast<ContentRegionDescribing>(describer_);
    changeDescriber_ = std::dynamic_pointer_cast<ChangeDescribing>(describer_);
    playbackObserver_ = std::dynamic_pointer_cast<SpeechPlaybackObserving>(speechOutput_);
    contentPixelDiffDetector_ = contentDetectorFor(changeDetector_);
    contentRegionMask_ = configuration.contentRegionMask;
    if (!contentRegionMask_)
        contentRegionMask_ = std::make_shared<ContentRegionMask>(
            std::max(contentPixelDiffDetector_->gridSize(), 1), 20, std::uint8_t(12), 0.9);
    changeRegionTracker_ = std::make_shared<ChangeRegionTracker>(
        contentPixelDiffDetector_->gridSize(), std::uint8_t(12));
}

std::shared_ptr<WatchCoordinator>
WatchCoordinator::create(Services services, Configuration configuration, Environment environment) {
    if (!services.frameSource || !services.changeDetector || !services.describer ||
        !services.questionAnswerer || !services.speechOutput || !services.activitySource ||
        !services.activityPolicy || !services.usageMetrics)
        throw std::invalid_argument("WatchCoordinator needs every service");
    auto coordinator = std::make_shared<WatchCoordinator>(Passkey{}, std::move(services),
                                                          configuration, std::move(environment));
    std::weak_ptr<WatchCoordinator> weak = coordinator;
    if (coordinator->playbackObserver_)
        coordinator->playbackObserver_->setOnSpeechFinished([weak] {
            if (auto self = weak.lock())
                self->handleSpeechFinished();
        });
    if (auto lifecycle =
            std::dynamic_pointer_cast<CaptureLifecycleObserving>(coordinator->frameSource_))
        lifecycle->setOnCaptureEnded([weak] {
            if (auto self = weak.lock())
                self->closeSharedWindow("windowClosed", ClosureAnnouncement::announce);
        });
    return coordinator;
}

std::shared_ptr<WatchCoordinator> WatchCoordinator::create(Services services,
                                                           Configuration configuration) {
    return create(std::move(services), configuration, Environment{});
}

WatchCoordinator::~WatchCoordinator() {
    std::unique_ptr<RepeatingTimer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(watchdogTimer_);
    }
    if (timer)
        timer->cancel();
}

void WatchCoordinator::setOnStateChange(StateCallback callback) {
    std::lock_guard lock(mutex_);
    onStateChange_ = std::move(callback);
}

void WatchCoordinator::setOnTranscriptEntry(TranscriptCallback callback) {
    std::lock_guard lock(mutex_);
    onTranscriptEntry_ = std::move(callback);
}

void WatchCoordinator::setOnError(ErrorCallback callback) {
    std::lock_guard lock(mutex_);
    onError_ = std::move(callback);
}

WatchCoordinator::State WatchCoordinator::state() const {
    std::lock_guard lock(mutex_);
    return stateStorage_;
}

std::optional<CaptureTarget> WatchCoordinator::currentTarget() const {
    std::lock_guard lock(mutex_);
    return currentTargetStorage_;
}

void WatchCoordinator::start(const CaptureTarget& target) {
    stop();
    contentRegionMask_->reset();
    changeRegionTracker_->reset();
    try {
        frameSource_->start(target);
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        emitError(error, ErrorMetric::record);
        throw;
    }
    StateCallback onStateChange;
    std::unique_ptr<RepeatingTimer> previousTimer;
    {
        std::lock_guard lock(mutex_);
        ++sessionID_;
        currentTargetStorage_ = target;
        lastDescribedFrame_.reset();
        lastObservedFrame_.reset();
        lastAutoDescribeAttemptFrame_.reset();
        lastEarconDate_.reset();
        pendingAutoDescribe_ = false;
        settledChangeUndescribed_ = false;
        resetWatchdogStateLocked(true);
        hasAnnouncedWindowClosure_ = false;
        cachedDescription_.reset();
        stateStorage_ = State::watching(target);
        previousTimer = startWatchdogLocked();
        onStateChange = onStateChange_;
    }
    previousTimer.reset();
    if (onStateChange)
        onStateChange(State::watching(target));
}

std::unique_ptr<RepeatingTimer> WatchCoordinator::endWatchLocked() {
    ++sessionID_;
    currentTargetStorage_.reset();
    stateStorage_ = State::idle();
    lastDescribedFrame_.reset();
    lastObservedFrame_.reset();
    lastAutoDescribeAttemptFrame_.reset();
    lastEarconDate_.reset();
    pendingAutoDescribe_ = false;
    settledChangeUndescribed_ = false;
    resetWatchdogStateLocked(false);
    cachedDescription_.reset();
    activeDescribeTask_.reset(); // not cancelled: its result is dropped by session number
    activityPolicy_->reset();
    frozenFrameStore_.release();
    contentRegionMask_->reset();
    changeRegionTracker_->reset();
    return std::move(watchdogTimer_);
}

void WatchCoordinator::stop() {
    StateCallback onStateChange;
    std::unique_ptr<RepeatingTimer> timer;
    {
        std::lock_guard lock(mutex_);
        hasAnnouncedWindowClosure_ = false;
        timer = endWatchLocked();
        onStateChange = onStateChange_;
    }
    // Cancelling joins the timer thread, so it happens outside the lock.
    timer.reset();
    frameSource_->stop();
    speechOutput_->stopSpeaking();
    if (onStateChange)
        onStateChange(State::idle());
}

bool WatchCoordinator::autoDescribeOnChange() const {
    std::lock_guard lock(mutex_);
    return autoDescribeOnChange_;
}

void WatchCoordinator::setAutoDescribeOnChange(bool enabled) {
    std::lock_guard lock(mutex_);
    autoDescribeOnChange_ = enabled;
    if (!enabled) {
        pendingAutoDescribe_ = false;
        activityPolicy_->reset(); // a held automatic description is dropped unspoken
    }
}

VerbosityLevel WatchCoordinator::automaticVerbosity() const {
    std::lock_guard lock(mutex_);
    return automaticVerbosity_;
}

void WatchCoordinator::setAutomaticVerbosity(VerbosityLevel verbosity) {
    std::lock_guard lock(mutex_);
    automaticVerbosity_ = verbosity;
}

bool WatchCoordinator::automaticUseOCR() const {
    std::lock_guard lock(mutex_);
    return automaticUseOCR_;
}

void WatchCoordinator::setAutomaticUseOCR(bool enabled) {
    std::lock_guard lock(mutex_);
    automaticUseOCR_ = enabled;
}

bool WatchCoordinator::describeChangesOnly() const {
    std::lock_guard lock(mutex_);
    return describeChangesOnly_;
}

void WatchCoordinator::setDescribeChangesOnly(bool enabled) {
    std::lock_guard lock(mutex_);
    describeChangesOnly_ = enabled;
}

bool WatchCoordinator::focusSharedContentEnabled() const {
    std::lock_guard lock(mutex_);
    return focusSharedContentEnabled_;
}

void WatchCoordinator::setFocusSharedContentEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    focusSharedContentEnabled_ = enabled;
}

bool WatchCoordinator::meetingAwareSpeechEnabled() const {
    std::lock_guard lock(mutex_);
    return meetingAwareSpeechEnabled_;
}

void WatchCoordinator::setMeetingAwareSpeechEnabled(bool enabled) {
    std::optional<SpeechActivityPolicy::Decision> decision;
    {
        std::lock_guard lock(mutex_);
        bool wasEnabled = meetingAwareSpeechEnabled_;
        meetingAwareSpeechEnabled_ = enabled;
        if (wasEnabled && !enabled) {
            // Release whatever is held: evaluate once as if the policy were off.
            SpeechActivityPolicy::Configuration configuration = activityPolicy_->configuration();
            SpeechActivityPolicy::Configuration disabled = configuration;
            disabled.mode = SpeechActivityPolicy::Mode::disabled;
            activityPolicy_->setConfiguration(disabled);
            decision = activityPolicy_->evaluate(activitySource_->latestSpeechActivity());
            activityPolicy_->setConfiguration(configuration);
        }
    }
    if (decision)
        deliverAutomaticSpeech(*decision, ActivityLog::record);
}

std::string WatchCoordinator::message(const std::exception& error) {
    return userFacingMessage(error);
}

std::string WatchCoordinator::message(std::exception_ptr error) {
    return userFacingMessage(error);
}

} // namespace orvanta
