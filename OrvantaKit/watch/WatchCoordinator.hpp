#pragma once

#include "OrvantaKit/core/CaptureLifecycleObserving.hpp"
#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/core/CapturedFrame.hpp"
#include "OrvantaKit/core/ChangeDetecting.hpp"
#include "OrvantaKit/core/ChangeScoreReporting.hpp"
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/Describing.hpp"
#include "OrvantaKit/core/FrameSource.hpp"
#include "OrvantaKit/core/RepeatingTimer.hpp"
#include "OrvantaKit/core/SerialQueue.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/core/SpeechPlaybackObserving.hpp"
#include "OrvantaKit/core/UsageMetricsRecording.hpp"
#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"
#include "OrvantaKit/describer/FrozenFrameQA.hpp"
#include "OrvantaKit/describer/FrozenFrameStore.hpp"
#include "OrvantaKit/meeting/SpeechActivityPolicy.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"
#include "OrvantaKit/watch/ChangeRegionTracker.hpp"
#include "OrvantaKit/watch/ContentRegionMask.hpp"
#include "OrvantaKit/watch/PixelDiffChangeDetector.hpp"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Owns the watch of one shared window: turns ticks into change detection, earcons and
// automatic descriptions, runs manual descriptions and frozen-frame questions, speaks
// results and errors, and notices when the window goes away.
//
// Used from the main thread (ticks, commands) and from background threads (describe
// tasks, the watchdog, speech and capture callbacks). `mutex_` guards the state and is
// taken before `watchdogMutex_` and the content mask's lock, never after them. No
// callback, speech request, describer or answerer call is made while it is held.
// Callbacks run on whichever thread finished the work and must not wait for a describe.
class WatchCoordinator : public std::enable_shared_from_this<WatchCoordinator> {
  public:
    class State {
      public:
        enum class Kind { idle, watching, describing };

        static State idle() { return State(Kind::idle, std::nullopt); }
        static State watching(CaptureTarget target) { return State(Kind::watching, target); }
        static State describing() { return State(Kind::describing, std::nullopt); }

        Kind kind() const { return kind_; }
        // The watched window, for `watching` only.
        const std::optional<CaptureTarget>& target() const { return target_; }
        bool operator==(const State& other) const;

      private:
        State(Kind kind, std::optional<CaptureTarget> target)
            : kind_(kind), target_(std::move(target)) {}
        Kind kind_;
        std::optional<CaptureTarget> target_;
    };

    using StateCallback = std::function<void(const State&)>;
    using TranscriptCallback = std::function<void(const SceneDescription&, Instant)>;
    using ErrorCallback = std::function<void(const std::string&)>;
    using LogFunction = std::function<void(const std::string&)>;

    struct Services {
        std::shared_ptr<FrameSource> frameSource;
        std::shared_ptr<ChangeDetecting> changeDetector;
        std::shared_ptr<Describing> describer;
        std::shared_ptr<FrameQuestionAnswering> questionAnswerer;
        std::shared_ptr<SpeechOutputting> speechOutput;
        std::shared_ptr<SpeechActivitySource> activitySource;
        std::shared_ptr<SpeechActivityPolicy> activityPolicy;
        std::shared_ptr<UsageMetricsRecording> usageMetrics;
    };

    static constexpr double defaultEarconCooldown = 10;
    static constexpr double defaultWatchdogInterval = 5;

    struct Configuration {
        VerbosityLevel automaticVerbosity = VerbosityLevel::standard;
        bool automaticUseOCR = true;
        bool autoDescribeOnChange = false;
        // Automatic descriptions say only what a reveal added, when the describer can.
        bool describeChangesOnly = true;
        bool focusSharedContentEnabled = true;
        std::shared_ptr<ContentRegionMask> contentRegionMask; // none: built from the detector
        bool meetingAwareSpeechEnabled = false;
        double earconCooldown = defaultEarconCooldown;     // at least 0
        double watchdogInterval = defaultWatchdogInterval; // at least 0.1
    };

    // What a failed capture is put down to when capture is permitted: a permission that
    // takes effect only after a restart, or, where capture needs no permission at all
    // (an X11 session), the chosen window itself.
    enum class CaptureGuidance { restartForPermission, chooseWindowAgain };
    static constexpr const char* chooseWindowAgainGuidance =
        "Orvanta cannot see the chosen window. Make sure it is open, then choose it again "
        "from the Orvanta menu.";

    struct Environment {
        ClockFunction clock = systemNow;
        // True when screen capture is permitted; an X11 session needs no permission.
        std::function<bool()> screenRecordingPermissionPreflight = [] { return true; };
        CaptureGuidance captureGuidance = CaptureGuidance::restartForPermission;
        // Receives "describeReplayed cached=true" and the window-closure lines.
        LogFunction debugLog;
        // Receives the tick, earcon, meeting-aware and completion lines.
        LogFunction recordLog;
    };

    static constexpr const char* sharedWindowClosedMessage =
        "The shared window has closed. Open the Orvanta menu to choose another window.";
    static constexpr double captureGuidanceIntervalSeconds = 120;

    // Builds the coordinator and connects the speech-finished and capture-ended
    // callbacks of services that offer them. Both log functions default to the
    // process's debug log.
    static std::shared_ptr<WatchCoordinator> create(Services services, Configuration configuration,
                                                    Environment environment);
    static std::shared_ptr<WatchCoordinator> create(Services services, Configuration configuration);

    ~WatchCoordinator();
    WatchCoordinator(const WatchCoordinator&) = delete;
    WatchCoordinator& operator=(const WatchCoordinator&) = delete;

    void setOnStateChange(StateCallback callback);
    void setOnTranscriptEntry(TranscriptCallback callback);
    void setOnError(ErrorCallback callback);

    State state() const;
    std::optional<CaptureTarget> currentTarget() const;

    // Blocking; throws what the frame source throws, after reporting it.
    void start(const CaptureTarget& target);
    void stop();
    void tick();
    void checkForStalledWatch();

    // Blocking. A call while another describe runs joins it and returns its result.
    // Throws CancellationError when the watch stopped or changed meanwhile.
    SceneDescription describeNow(VerbosityLevel verbosity, OCRGrounding ocrGrounding,
                                 const std::optional<std::string>& speechPrefix = std::nullopt);
    SceneDescription confirmPickedWindow(VerbosityLevel verbosity, OCRGrounding ocrGrounding);

    FrozenFrame freezeFrameForQuestion();
    std::optional<FrozenFrame> frozenFrame() const;
    FrameQuestionAnswer answerFrozenFrame(const std::string& question);
    void releaseFrozenFrame();

    bool autoDescribeOnChange() const;
    void setAutoDescribeOnChange(bool enabled);
    VerbosityLevel automaticVerbosity() const;
    void setAutomaticVerbosity(VerbosityLevel verbosity);
    bool automaticUseOCR() const;
    void setAutomaticUseOCR(bool enabled);
    bool describeChangesOnly() const;
    void setDescribeChangesOnly(bool enabled);
    bool focusSharedContentEnabled() const;
    void setFocusSharedContentEnabled(bool enabled);
    bool meetingAwareSpeechEnabled() const;
    void setMeetingAwareSpeechEnabled(bool enabled);

    double earconCooldown() const { return earconCooldown_; }
    double watchdogInterval() const { return watchdogInterval_; }

    // The user-facing message for any failure.
    static std::string message(const std::exception& error);
    static std::string message(std::exception_ptr error);

  private:
    struct Passkey {};

  public:
    WatchCoordinator(Passkey, Services services, Configuration configuration,
                     Environment environment);

  private:
    struct DescribeOutcome {
        SceneDescription description;
        Instant timestamp = 0;
    };

    // A describe task that exists but runs only once launch() is called, so the
    // `describing` callback always comes before the task's own callbacks.
    struct DescribeTask {
        std::shared_future<DescribeOutcome> future;
        std::shared_ptr<std::packaged_task<DescribeOutcome()>> work;
        void launch() const;
    };

    struct DescribeRequest {
        CapturedFrame frame;
        VerbosityLevel verbosity = VerbosityLevel::standard;
        OCRGrounding ocrGrounding = OCRGrounding::on;
        std::optional<Rect> contentRect;
        std::uint64_t sessionID = 0;
        UsageDescribeSource source = UsageDescribeSource::manual;
        std::optional<std::string> speechPrefix;
        bool changesOnly = false; // automatic only: say what a reveal added
    };

    struct CachedDescription {
        SceneDescription description;
        CapturedFrame frame;
        VerbosityLevel verbosity = VerbosityLevel::standard;
        OCRGrounding ocrGrounding = OCRGrounding::on;
    };

    struct WatchdogState {
        std::optional<Instant> lastTickAt;
        bool hasReceivedTick = false;
        bool isWatching = false;
        bool hasAnnouncedStall = false;
    };

    struct DescribeCompletion {
        State state = State::idle();
        StateCallback onStateChange;
        std::optional<SceneDescription> transcriptDescription;
        Instant transcriptTimestamp = 0;
        TranscriptCallback onTranscriptEntry;
        std::optional<std::string> errorMessage;
        ErrorCallback onError;
        std::optional<DescribeTask> followUp;
    };

    struct TickTrigger {
        bool playEarcon = false;
        std::optional<DescribeTask> describe;
        StateCallback onStateChange;
        std::vector<std::string> logLines; // recorded before acting
    };

    // Describe flow (WatchCoordinatorDescribe.cpp).
    std::optional<SceneDescription> cachedReplay(VerbosityLevel verbosity,
                                                 OCRGrounding ocrGrounding);
    DescribeTask createDescribeTaskLocked(DescribeRequest request);
    static SceneDescription awaitDescription(const std::shared_future<DescribeOutcome>& task);
    DescribeOutcome runDescribeTask(const DescribeRequest& request);
    SceneDescription describeFrame(const DescribeRequest& request);
    bool isCurrent(std::uint64_t sessionID) const;
    void finishWithSuccess(const DescribeRequest& request, const SceneDescription& description);
    void finishWithFailure(const DescribeRequest& request, std::exception_ptr error);
    void deliver(DescribeCompletion completion);
    void recordCompletion(const DescribeRequest& request, const SceneDescription& description,
                          double latencySeconds);
    static std::string manualSpeechText(const SceneDescription& description,
                                        const std::optional<std::string>& speechPrefix);

    // Watching (WatchCoordinatorTick.cpp).
    TickTrigger
    tickDecisionLocked(const CapturedFrame& frame, const std::optional<Rect>& rect, Instant now,
                       const std::optional<double>& score,
                       const std::optional<ChangeRegionTracker::SettledChange>& settled);
    std::optional<DescribeTask> followUpDecisionLocked(const std::optional<CapturedFrame>& latest);
    std::optional<DescribeTask> automaticTaskLocked(const CapturedFrame& frame,
                                                    const std::optional<Rect>& rect);
    void handleSpeechFinished();
    std::optional<ChangeRegionTracker::SettledChange>
    updateContentRegion(const CapturedFrame& frame);
    std::optional<Rect> effectiveContentRectLocked() const;
    bool differs(const std::optional<CapturedFrame>& older, const CapturedFrame& newer,
                 const std::optional<Rect>& rect) const;
    // Whether `newer` shows something `older` did not: it differs, or a settled change
    // has been seen since the last describe task was created.
    bool showsNewLocked(const std::optional<CapturedFrame>& older, const CapturedFrame& newer,
                        const std::optional<Rect>& rect) const;
    bool isSpeakingNow() const;
    void releaseHeldDescriptionIfDue();
    // Whether the meeting-aware release or hold goes into the watch log.
    enum class ActivityLog { record, none };
    void deliverAutomaticSpeech(const SpeechActivityPolicy::Decision& decision,
                                ActivityLog activityLog);
    static void announceAndLaunch(const DescribeTask& task, const StateCallback& onStateChange);

    // Watchdog and closure (WatchCoordinatorWatchdog.cpp).
    std::unique_ptr<RepeatingTimer> startWatchdogLocked();
    void watchdogFired();
    bool stallTest();
    void resetWatchdogStateLocked(bool isWatching);
    // Forgets the watch (new session, idle, no frames, caches or learning) and hands back
    // the watchdog timer, which the caller cancels after releasing the lock.
    std::unique_ptr<RepeatingTimer> endWatchLocked();
    enum class ClosureAnnouncement { announce, silent };
    void closeSharedWindow(const std::string& debugLine, ClosureAnnouncement announcement);

    // Errors and questions (WatchCoordinatorReporting.cpp).
    // Whether emitError records the error's usage event, or the caller already did.
    enum class ErrorMetric { record, alreadyRecorded };
    void emitError(std::exception_ptr error, ErrorMetric metric);
    static bool isCaptureUnavailable(std::exception_ptr error);
    static UsageErrorKind usageErrorKind(std::exception_ptr error);
    void speakCaptureGuidanceIfNeeded();

    // Services.
    std::shared_ptr<FrameSource> frameSource_;
    std::shared_ptr<ChangeDetecting> changeDetector_;
    std::shared_ptr<ChangeScoreReporting> changeScoreReporter_; // the detector, when it reports
    std::shared_ptr<Describing> describer_;
    std::shared_ptr<ContentRegionDescribing> contentRegionDescriber_; // the describer, when able
    std::shared_ptr<ChangeDescribing> changeDescriber_;               // the describer, when able
    std::shared_ptr<SpeechOutputting> speechOutput_;
    std::shared_ptr<SpeechPlaybackObserving> playbackObserver_; // the output, when it reports
    std::shared_ptr<SpeechActivitySource> activitySource_;
    std::shared_ptr<SpeechActivityPolicy> activityPolicy_;
    std::shared_ptr<UsageMetricsRecording> usageMetrics_;
    std::shared_ptr<ContentRegionMask> contentRegionMask_;
    std::shared_ptr<ChangeRegionTracker> changeRegionTracker_;
    std::shared_ptr<PixelDiffChangeDetector> contentPixelDiffDetector_;
    FrozenFrameQA frozenFrameQA_;
    ClockFunction clock_;
    std::function<bool()> screenRecordingPermissionPreflight_;
    CaptureGuidance captureGuidance_;
    LogFunction debugLog_;
    LogFunction recordLog_;
    const double earconCooldown_;
    const double watchdogInterval_;

    mutable std::mutex mutex_; // guards everything below except watchdogState_
    StateCallback onStateChange_;
    TranscriptCallback onTranscriptEntry_;
    ErrorCallback onError_;
    FrozenFrameStore frozenFrameStore_;
    State stateStorage_ = State::idle();
    std::optional<CaptureTarget> currentTargetStorage_;
    std::optional<CapturedFrame> lastDescribedFrame_;
    std::optional<CapturedFrame> lastObservedFrame_;
    std::optional<CapturedFrame> lastAutoDescribeAttemptFrame_;
    std::optional<Instant> lastEarconDate_;
    std::optional<Instant> lastCaptureUnavailableGuidanceDate_;
    bool hasSpokenRestartSuggestion_ = false;
    bool pendingAutoDescribe_ = false;
    // A change too small for the score that came to rest (one more point revealed), seen
    // since the last describe task was created.
    bool settledChangeUndescribed_ = false;
    int ticksSinceSignificantChange_ = 0;
    std::optional<std::shared_future<DescribeOutcome>> activeDescribeTask_;
    std::uint64_t sessionID_ = 0;
    bool hasAnnouncedWindowClosure_ = false;
    std::optional<CachedDescription> cachedDescription_;
    std::unique_ptr<RepeatingTimer> watchdogTimer_;
    bool autoDescribeOnChange_;
    VerbosityLevel automaticVerbosity_;
    bool automaticUseOCR_;
    bool describeChangesOnly_;
    bool focusSharedContentEnabled_;
    bool meetingAwareSpeechEnabled_;

    mutable std::mutex watchdogMutex_; // guards watchdogState_; never held while taking mutex_
    WatchdogState watchdogState_;
    // The stall announcement and closure run here, never on the shared pool.
    SerialQueue watchdogWork_{"orvanta.stall"};
};

} // namespace orvanta
