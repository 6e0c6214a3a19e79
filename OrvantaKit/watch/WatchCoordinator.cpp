#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/ErrorMessage.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/core/ThreadPool.hpp"
#include "OrvantaKit/watch/WatchLogLines.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace orvanta {
namespace {

// The learned content region: ticks of evidence before it counts, the grey step that
// counts as a change, and how fast old evidence fades.
constexpr int contentEvidenceTicks = 20;
constexpr std::uint8_t contentChangeEpsilon = 12;
constexpr double contentEvidenceDecay = 0.9;
// The shortest silence that counts as a stalled watch.
constexpr double shortestWatchdogIntervalSeconds = 0.1;

// The destructor joins the queue and the watchdog's timer, so a reference taken on one
// of those threads, or on a service's, is let go on the shared pool.
void letGoElsewhere(std::shared_ptr<WatchCoordinator> self) {
    ThreadPool::shared().post([keep = std::move(self)] {});
}

std::shared_ptr<PixelDiffChangeDetector>
contentChangeDetector(std::shared_ptr<PixelDiffChangeDetector> given) {
    if (given)
        return given;
    return std::make_shared<PixelDiffChangeDetector>(
        WatchCoordinator::defaultContentChangeThreshold, WatchCoordinator::contentGridSize);
}

SlideWatch::Detectors slideDetectors(const WatchCoordinator::Services& services,
                                     const WatchCoordinator::Configuration& configuration) {
    SlideWatch::Detectors detectors{services.changeDetector, services.changeScoreReporter,
                                    contentChangeDetector(services.contentChangeDetector),
                                    configuration.contentRegionMask};
    if (!detectors.contentRegionMask)
        detectors.contentRegionMask = std::make_shared<ContentRegionMask>(
            std::max(detectors.contentDetector->gridSize(), 1), contentEvidenceTicks,
            contentChangeEpsilon, contentEvidenceDecay);
    return detectors;
}

} // namespace

WatchCoordinator::WatchCoordinator(Passkey, Services services, Configuration configuration,
                                   Environment environment)
    : frameSource_(services.frameSource), speechOutput_(services.speechOutput),
      usageMetrics_(services.usageMetrics), captureLifecycle_(services.captureLifecycle),
      frozenFrameQA_(services.questionAnswerer),
      clock_(environment.clock ? std::move(environment.clock) : ClockFunction(systemNow)),
      firstLookSeconds_(std::max(configuration.firstLookDuration.count(), 0.0)),
      debugLog_(environment.debugLog ? std::move(environment.debugLog)
                                     : LogFunction(OrvantaDebugLog::record)),
      recordLog_(environment.recordLog ? std::move(environment.recordLog)
                                       : LogFunction(OrvantaDebugLog::record)),
      slideWatch_(slideDetectors(services, configuration),
                  std::max(configuration.earconCooldown.count(), 0.0),
                  configuration.focusSharedContentEnabled,
                  std::max(configuration.firstLookDuration.count(), 0.0)),
      errors_({services.speechOutput, services.usageMetrics, clock_,
               std::move(environment.screenRecordingPermissionPreflight),
               environment.captureGuidance},
              session_),
      automaticSpeech_(services.speechOutput, services.activitySource, services.activityPolicy,
                       recordLog_, configuration.meetingAwareSpeechEnabled,
                       services.playbackObserver),
      runner_({services.frameSource, services.describer, services.contentRegionDescriber,
               services.changeDescriber, services.speechOutput, services.playbackObserver,
               services.usageMetrics},
              {configuration.automaticVerbosity, configuration.automaticUseOCR,
               configuration.autoDescribeOnChange, configuration.describeChangesOnly},
              {queue_, session_, slideWatch_, frozenFrameStore_, errors_, automaticSpeech_, clock_,
               debugLog_, recordLog_}),
      watchdog_(std::max(configuration.watchdogInterval.count(), shortestWatchdogIntervalSeconds),
                clock_, [this] { post(weak_from_this(), &WatchCoordinator::watchdogFired); }) {}

std::shared_ptr<WatchCoordinator>
WatchCoordinator::create(Services services, Configuration configuration, Environment environment) {
    if (!services.frameSource || !services.changeDetector || !services.describer ||
        !services.questionAnswerer || !services.speechOutput || !services.activitySource ||
        !services.activityPolicy || !services.usageMetrics)
        throw std::invalid_argument("WatchCoordinator needs every service");
    auto playbackObserver = services.playbackObserver;
    auto captureLifecycle = services.captureLifecycle;
    auto coordinator = std::make_shared<WatchCoordinator>(Passkey{}, std::move(services),
                                                          configuration, std::move(environment));
    coordinator->runner_.setOwner(coordinator);
    std::weak_ptr<WatchCoordinator> weak = coordinator;
    if (playbackObserver)
        playbackObserver->setOnSpeechFinished(
            [weak] { post(weak, &WatchCoordinator::speechFinished); });
    if (captureLifecycle)
        captureLifecycle->setOnShownChanged([weak](bool shown) {
            if (auto self = weak.lock()) {
                self->queue_.async([weak, shown] {
                    if (auto current = weak.lock()) {
                        current->shownChanged(shown);
                        letGoElsewhere(std::move(current));
                    }
                });
                letGoElsewhere(std::move(self));
            }
        });
    if (captureLifecycle)
        captureLifecycle->setOnCaptureEnded([weak] {
            // Awaited, so the watch is closed when the frame source's report returns.
            if (auto self = weak.lock()) {
                awaitOnQueue(self->queue_, [&] {
                    self->closeSharedWindow("windowClosed", ClosureAnnouncement::announce);
                });
                letGoElsewhere(std::move(self));
            }
        });
    return coordinator;
}

std::shared_ptr<WatchCoordinator> WatchCoordinator::create(Services services,
                                                           Configuration configuration) {
    return create(std::move(services), configuration, Environment{});
}

void WatchCoordinator::post(const std::weak_ptr<WatchCoordinator>& weak,
                            void (WatchCoordinator::*work)()) {
    std::shared_ptr<WatchCoordinator> self = weak.lock();
    if (!self)
        return;
    self->queue_.async([weak, work] {
        if (std::shared_ptr<WatchCoordinator> current = weak.lock()) {
            ((*current).*work)();
            letGoElsewhere(std::move(current));
        }
    });
    letGoElsewhere(std::move(self));
}

void WatchCoordinator::setOnStateChange(StateCallback callback) {
    onQueue([&] { session_.onStateChange = std::move(callback); });
}

void WatchCoordinator::setOnTranscriptEntry(TranscriptCallback callback) {
    onQueue([&] { session_.onTranscriptEntry = std::move(callback); });
}

void WatchCoordinator::setOnError(ErrorCallback callback) {
    onQueue([&] { session_.onError = std::move(callback); });
}

WatchCoordinator::State WatchCoordinator::state() const {
    return onQueue([this] { return State::of(session_.target, runner_.isDescribing()); });
}

std::optional<CaptureTarget> WatchCoordinator::currentTarget() const {
    return onQueue([this] { return session_.target; });
}

void WatchCoordinator::start(const CaptureTarget& target) {
    stop();
    // Off the queue: starting a capture can take a while.
    try {
        frameSource_->start(target);
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        onQueue([&] { errors_.report(error, ErrorReporter::ErrorMetric::record); });
        throw;
    }
    const CaptureTarget started = frameSource_->startedTarget().value_or(target);
    onQueue([&] {
        ++session_.id;
        session_.target = started;
        slideWatch_.reset();
        runner_.startWatch();
        watchdog_.begin();
        session_.announce(State::watching(started));
        if (captureLifecycle_ && !captureLifecycle_->isCaptureShown())
            windowHidden();
    });
}

void WatchCoordinator::shownChanged(bool shown) {
    if (!session_.target)
        return; // a watch that is starting asks the source itself
    if (!shown) {
        windowHidden();
        return;
    }
    if (!targetHidden_)
        return;
    targetHidden_ = false;
    describeWhenShown_ = true;
    recordLog_("windowShown");
}

void WatchCoordinator::windowHidden() {
    if (targetHidden_)
        return;
    targetHidden_ = true;
    describeWhenShown_ = false;
    std::optional<CapturedFrame> left = frameSource_->latestFrame();
    pictureBeforeHiding_ = left ? std::optional<Instant>(left->timestamp) : std::nullopt;
    recordLog_("windowHidden");
    speechOutput_->speak(sharedWindowHiddenMessage, SpeechQueueing::enqueue);
}

void WatchCoordinator::describeIfShownAgain(const CapturedFrame& frame,
                                            const SlideWatch::Decision& decision) {
    if (!describeWhenShown_ || (pictureBeforeHiding_ && frame.timestamp == *pictureBeforeHiding_))
        return;
    if (decision.describe == SlideWatch::Describe::now) {
        describeWhenShown_ = false; // described as a change already
        return;
    }
    if (runner_.isDescribing() || runner_.isSpeaking())
        return; // tried again on the next tick
    describeWhenShown_ = false;
    runner_.describeAutomatically(frame, decision.contentRect);
}

void WatchCoordinator::endWatch() {
    ++session_.id;
    session_.target.reset();
    slideWatch_.reset();
    runner_.endWatch();
    watchdog_.end();
    frozenFrameStore_.release();
    targetHidden_ = false;
    describeWhenShown_ = false;
    pictureBeforeHiding_.reset();
}

void WatchCoordinator::stop() {
    onQueue([&] {
        endWatch();
        frameSource_->stop();
        speechOutput_->stopSpeaking();
        session_.announce(State::idle());
    });
}

void WatchCoordinator::tick() {
    watchdog_.tickArrived(clock_());
    onQueue([&] { tickOnQueue(); });
}

void WatchCoordinator::scheduleTick() {
    watchdog_.tickArrived(clock_());
    if (!tickQueued_.exchange(true))
        post(weak_from_this(), &WatchCoordinator::queuedTick);
}

void WatchCoordinator::queuedTick() {
    tickQueued_ = false;
    tickOnQueue();
}

void WatchCoordinator::tickOnQueue() {
    if (!session_.target) {
        recordLog_("tick hasFrame=false diffScore=nil");
        return;
    }
    automaticSpeech_.releaseHeldIfDue();
    std::optional<CapturedFrame> frame = frameSource_->latestFrame();
    if (!frame) {
        recordLog_("tick hasFrame=false diffScore=nil");
        return;
    }
    frozenFrameStore_.capture(*frame);
    const SlideWatch::Decision decision =
        slideWatch_.tick(*frame, clock_(), runner_.autoDescribe());
    if (decision.settledChange)
        runner_.forgetCachedDescription();
    for (const std::string& line : decision.logLines)
        recordLog_(line);
    if (decision.playEarcon)
        speechOutput_->playChangeEarcon();
    switch (decision.describe) {
    case SlideWatch::Describe::now:
        runner_.describeAutomatically(*frame, decision.describeRect);
        break;
    case SlideWatch::Describe::later:
        runner_.oweAutomaticDescribe();
        break;
    case SlideWatch::Describe::nothing:
        break;
    }
    describeIfShownAgain(*frame, decision);
}

void WatchCoordinator::checkForStalledWatch() {
    onQueue([&] {
        if (watchdog_.stalled())
            closeSharedWindow("watchStalled", ClosureAnnouncement::announce);
    });
}

void WatchCoordinator::watchdogFired() {
    if (!watchdog_.stalled())
        return;
    debugLog_("watchStalled");
    speechOutput_->speak(sharedWindowClosedMessage, SpeechQueueing::enqueue);
    closeSharedWindow("watchStalled", ClosureAnnouncement::silent);
}

void WatchCoordinator::closeSharedWindow(const std::string& debugLine,
                                         ClosureAnnouncement announcement) {
    if (!session_.target)
        return; // closed, stopped or never started: once per watch
    endWatch();
    // Unlike stop(), speech already playing is left alone.
    frameSource_->stop();
    if (announcement == ClosureAnnouncement::announce) {
        debugLog_(debugLine);
        speechOutput_->speak(sharedWindowClosedMessage, SpeechQueueing::enqueue);
    }
    session_.announce(State::idle());
}

SceneDescription WatchCoordinator::describeNow(VerbosityLevel verbosity, OCRGrounding ocrGrounding,
                                               const std::optional<std::string>& speechPrefix) {
    const DescribeRunner::Manual manual = onQueue([&] {
        if (session_.target && targetHidden_) {
            // The last picture is no longer what the window shows.
            speechOutput_->speak(sharedWindowHiddenMessage, SpeechQueueing::interrupt);
            throw OrvantaError::captureUnavailable();
        }
        return runner_.beginManual(verbosity, ocrGrounding, speechPrefix);
    });
    return DescribeRunner::complete(manual);
}

SceneDescription WatchCoordinator::confirmPickedWindow(VerbosityLevel verbosity,
                                                       OCRGrounding ocrGrounding) {
    std::optional<CaptureTarget> target = currentTarget();
    if (!target)
        throw OrvantaError::captureUnavailable();
    lookAtFirstPictures();
    // A title can be any length: a few seconds of it are enough to know the window.
    const std::string appName = text::shortened(text::displayable(target->appName), 100);
    const std::string title = text::shortened(text::displayable(target->title), 100);
    return describeNow(verbosity, ocrGrounding, "Now watching " + appName + ", " + title + ".");
}

void WatchCoordinator::lookAtFirstPictures() {
    // Steady time, not the injected clock: this waits for real pictures.
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(firstLookSeconds_));
    for (;;) {
        const bool done = onQueue([&] {
            if (!session_.target || slideWatch_.firstLookDone())
                return true; // stopped, or looked already
            if (std::optional<CapturedFrame> frame = frameSource_->latestFrame())
                slideWatch_.look(*frame);
            return slideWatch_.firstLookDone();
        });
        if (done || Steady::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

FrozenFrame WatchCoordinator::freezeFrameForQuestion() {
    return onQueue([this] {
        std::optional<CapturedFrame> frame;
        if (session_.target)
            frame = frameSource_->latestFrame();
        if (!frame)
            throw OrvantaError::captureUnavailable();
        frozenFrameStore_.capture(*frame);
        std::optional<FrozenFrame> frozen = frozenFrameStore_.freeze();
        if (!frozen)
            throw OrvantaError::captureUnavailable();
        return *frozen;
    });
}

std::optional<FrozenFrame> WatchCoordinator::frozenFrame() const {
    return onQueue([this] { return frozenFrameStore_.frozenFrame(); });
}

void WatchCoordinator::releaseFrozenFrame() {
    onQueue([&] { frozenFrameStore_.release(); });
}

FrameQuestionAnswer WatchCoordinator::answerFrozenFrame(const std::string& question) {
    usageMetrics_->recordQuestionAsked();
    const Instant start = clock_();
    FrameQuestionAnswer answer;
    try {
        answer = frozenFrameQA_.answer(frozenFrame(), question);
        if (text::trimmed(answer.text).empty())
            throw OrvantaError::emptyDescription();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        onQueue([&] {
            speechOutput_->speak("Answer unavailable", SpeechQueueing::interrupt);
            usageMetrics_->recordErrorOccurred(UsageErrorKind::questionUnavailable);
            errors_.report(error, ErrorReporter::ErrorMetric::alreadyRecorded);
            frozenFrameStore_.release(); // every question, answered or not, needs a new freeze
        });
        throw;
    }
    onQueue([&] {
        speechOutput_->speak(answer.text, SpeechQueueing::interrupt);
        const double latencySeconds = clock_() - start;
        usageMetrics_->recordAnswerCompleted(latencySeconds);
        recordLog_("answerCompleted total_ms=" +
                   std::to_string(watchlog::wholeMilliseconds(latencySeconds)));
        frozenFrameStore_.release();
    });
    return answer;
}

bool WatchCoordinator::autoDescribeOnChange() const {
    return onQueue([this] { return runner_.settings().autoDescribeOnChange; });
}

void WatchCoordinator::setAutoDescribeOnChange(bool enabled) {
    onQueue([&] { runner_.setAutoDescribeOnChange(enabled); });
}

VerbosityLevel WatchCoordinator::automaticVerbosity() const {
    return onQueue([this] { return runner_.settings().automaticVerbosity; });
}

void WatchCoordinator::setAutomaticVerbosity(VerbosityLevel verbosity) {
    onQueue([&] { runner_.setAutomaticVerbosity(verbosity); });
}

bool WatchCoordinator::automaticUseOCR() const {
    return onQueue([this] { return runner_.settings().automaticUseOCR; });
}

void WatchCoordinator::setAutomaticUseOCR(bool enabled) {
    onQueue([&] { runner_.setAutomaticUseOCR(enabled); });
}

bool WatchCoordinator::describeChangesOnly() const {
    return onQueue([this] { return runner_.settings().describeChangesOnly; });
}

void WatchCoordinator::setDescribeChangesOnly(bool enabled) {
    onQueue([&] { runner_.setDescribeChangesOnly(enabled); });
}

bool WatchCoordinator::focusSharedContentEnabled() const {
    return onQueue([this] { return slideWatch_.focusSharedContent(); });
}

void WatchCoordinator::setFocusSharedContentEnabled(bool enabled) {
    onQueue([&] { slideWatch_.setFocusSharedContent(enabled); });
}

bool WatchCoordinator::meetingAwareSpeechEnabled() const {
    return onQueue([this] { return automaticSpeech_.enabled(); });
}

void WatchCoordinator::setMeetingAwareSpeechEnabled(bool enabled) {
    onQueue([&] { automaticSpeech_.setEnabled(enabled); });
}

std::string WatchCoordinator::message(const std::exception& error) {
    return userFacingMessage(error);
}

std::string WatchCoordinator::message(std::exception_ptr error) {
    return userFacingMessage(error);
}

} // namespace orvanta
