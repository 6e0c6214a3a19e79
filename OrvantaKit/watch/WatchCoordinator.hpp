#pragma once

#include "OrvantaKit/core/CaptureLifecycleObserving.hpp"
#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/core/CapturedFrame.hpp"
#include "OrvantaKit/core/ChangeDetecting.hpp"
#include "OrvantaKit/core/ChangeScoreReporting.hpp"
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/Describing.hpp"
#include "OrvantaKit/core/FrameSource.hpp"
#include "OrvantaKit/core/SerialQueue.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/core/SpeechPlaybackObserving.hpp"
#include "OrvantaKit/core/UsageMetricsRecording.hpp"
#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"
#include "OrvantaKit/describer/FrozenFrameQA.hpp"
#include "OrvantaKit/describer/FrozenFrameStore.hpp"
#include "OrvantaKit/meeting/SpeechActivityPolicy.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"
#include "OrvantaKit/watch/AwaitOnQueue.hpp"
#include "OrvantaKit/watch/ContentRegionMask.hpp"
#include "OrvantaKit/watch/DescribeRunner.hpp"
#include "OrvantaKit/watch/ErrorReporter.hpp"
#include "OrvantaKit/watch/MeetingAwareSpeech.hpp"
#include "OrvantaKit/watch/PixelDiffChangeDetector.hpp"
#include "OrvantaKit/watch/SlideWatch.hpp"
#include "OrvantaKit/watch/StallWatchdog.hpp"
#include "OrvantaKit/watch/WatchSession.hpp"
#include "OrvantaKit/watch/WatchState.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Owns the watch of one shared window: turns ticks into change detection, earcons and
// automatic descriptions, runs manual descriptions and frozen-frame questions, speaks
// results and errors, and notices when the window goes away.
//
// A façade over three parts: the slide watch (pictures in, decisions out), the describe
// runner (describe tasks, the replay, follow-ups, meeting-aware speech, failures) and the
// stall watchdog. Their state lives on one serial queue, where every public operation
// does its work. Only the frame source's start, the describer and the question answerer
// are called off it: on the caller's thread, and for automatic describes on a pool
// thread. The callbacks run on the queue and must not wait for the coordinator. The end
// of speech and the watchdog's timer are queued, not awaited; the end of a capture is
// awaited, so the watch is closed when the frame source's report returns.
class WatchCoordinator : public std::enable_shared_from_this<WatchCoordinator> {
  public:
    using State = WatchState;
    using StateCallback = WatchSession::StateCallback;
    using TranscriptCallback = WatchSession::TranscriptCallback;
    using ErrorCallback = WatchSession::ErrorCallback;
    using LogFunction = std::function<void(const std::string&)>;
    using Seconds = std::chrono::duration<double>;

    struct Services {
        std::shared_ptr<FrameSource> frameSource;
        std::shared_ptr<ChangeDetecting> changeDetector;
        std::shared_ptr<Describing> describer;
        std::shared_ptr<FrameQuestionAnswering> questionAnswerer;
        std::shared_ptr<SpeechOutputting> speechOutput;
        std::shared_ptr<SpeechActivitySource> activitySource;
        std::shared_ptr<SpeechActivityPolicy> activityPolicy;
        std::shared_ptr<UsageMetricsRecording> usageMetrics;

        // Optional, and usually the services above seen through another interface:
        // the score the tick logs (the change detector),
        std::shared_ptr<ChangeScoreReporting> changeScoreReporter;
        // the change test within the content region (none: one with the default
        // threshold on the content grid),
        std::shared_ptr<PixelDiffChangeDetector> contentChangeDetector;
        // descriptions cropped to the content region, and of what a reveal added (the
        // describer),
        std::shared_ptr<ContentRegionDescribing> contentRegionDescriber;
        std::shared_ptr<ChangeDescribing> changeDescriber;
        // the end of speech, for owed automatic descriptions (the speech output),
        std::shared_ptr<SpeechPlaybackObserving> playbackObserver;
        // the end of a capture, which closes the watch (the frame source).
        std::shared_ptr<CaptureLifecycleObserving> captureLifecycle;
    };

    static constexpr Seconds defaultEarconCooldown{10};
    static constexpr Seconds defaultWatchdogInterval{5};
    // How long a new watch may look at its first pictures, to see what moves in them,
    // before it describes; 0: not at all. Off until the still area it finds is reliable
    // on live captures (it can take a column of tiles for the slide).
    static constexpr Seconds defaultFirstLookDuration{0};
    static constexpr Seconds usualFirstLookDuration{2.5};
    // The content region's grid, and the content test's threshold when none is given.
    static constexpr int contentGridSize = 32;
    static constexpr double defaultContentChangeThreshold = 0.12;

    struct Configuration {
        VerbosityLevel automaticVerbosity = VerbosityLevel::standard;
        bool automaticUseOCR = true;
        bool autoDescribeOnChange = false;
        // Automatic descriptions say only what a reveal added, when the describer can.
        bool describeChangesOnly = true;
        bool focusSharedContentEnabled = true;
        std::shared_ptr<ContentRegionMask> contentRegionMask; // none: built on the content grid
        bool meetingAwareSpeechEnabled = false;
        Seconds earconCooldown = defaultEarconCooldown;     // at least 0
        Seconds watchdogInterval = defaultWatchdogInterval; // at least 0.1 s
        Seconds firstLookDuration = defaultFirstLookDuration;
    };

    using CaptureGuidance = ErrorReporter::CaptureGuidance;
    static constexpr const char* chooseWindowAgainGuidance =
        ErrorReporter::chooseWindowAgainGuidance;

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
    // Said once when the watched window is minimised or moved to another workspace, and by
    // a describe while it stays hidden.
    static constexpr const char* sharedWindowHiddenMessage =
        "The shared window is minimized. Orvanta describes it again when it is shown.";
    static constexpr double captureGuidanceIntervalSeconds = ErrorReporter::guidanceIntervalSeconds;

    // Builds the coordinator and connects the speech-finished and capture-ended
    // callbacks of the services that offer them. Both log functions default to the
    // process's debug log.
    static std::shared_ptr<WatchCoordinator> create(Services services, Configuration configuration,
                                                    Environment environment);
    static std::shared_ptr<WatchCoordinator> create(Services services, Configuration configuration);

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
    // Blocking: the tick is done when it returns.
    void tick();
    // Queues a tick and returns at once; a tick still waiting in the queue stands for it.
    void scheduleTick();
    void checkForStalledWatch();

    // Blocking: runs the describe on the calling thread. A call while another describe
    // runs joins it and returns its result. Throws CancellationError when the watch
    // stopped or changed meanwhile.
    SceneDescription describeNow(VerbosityLevel verbosity, OCRGrounding ocrGrounding,
                                 const std::optional<std::string>& speechPrefix = std::nullopt);
    // Describes the picked window once, prefixed by "Now watching …". Before the watch has
    // learned where the shared content is, first looks at a few pictures (up to the first
    // look's duration), so the description leaves out the video tiles beside the slide.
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

    Seconds earconCooldown() const { return Seconds(slideWatch_.earconCooldownSeconds()); }
    Seconds watchdogInterval() const { return Seconds(watchdog_.intervalSeconds()); }

    // The user-facing message for any failure.
    static std::string message(const std::exception& error);
    static std::string message(std::exception_ptr error);

  private:
    struct Passkey {};

  public:
    WatchCoordinator(Passkey, Services services, Configuration configuration,
                     Environment environment);

  private:
    enum class ClosureAnnouncement { announce, silent };

    // Queues `work` if the coordinator is still there; for the services' and the timer's
    // threads, which must not wait for the queue.
    static void post(const std::weak_ptr<WatchCoordinator>& weak, void (WatchCoordinator::*work)());
    // Runs `work` on the queue and waits for its result.
    template <typename Work> auto onQueue(Work work) const {
        return awaitOnQueue(queue_, std::move(work));
    }

    // On the queue.
    void tickOnQueue();
    void queuedTick();
    void watchdogFired();
    void endWatch();
    void closeSharedWindow(const std::string& debugLine, ClosureAnnouncement announcement);
    // Off the queue: feeds the slide watch a few pictures taken a moment apart.
    void lookAtFirstPictures();
    void speechFinished() { runner_.speechFinished(); }
    void shownChanged(bool shown);
    void windowHidden();
    // Once a shown window has given a new picture, describes it as promised.
    void describeIfShownAgain(const CapturedFrame& frame, const SlideWatch::Decision& decision);

    std::shared_ptr<FrameSource> frameSource_;
    std::shared_ptr<SpeechOutputting> speechOutput_;
    std::shared_ptr<UsageMetricsRecording> usageMetrics_;
    std::shared_ptr<CaptureLifecycleObserving> captureLifecycle_; // optional
    FrozenFrameQA frozenFrameQA_;
    ClockFunction clock_;
    const double firstLookSeconds_;
    LogFunction debugLog_;
    LogFunction recordLog_;

    // Confined to the queue.
    WatchSession session_;
    FrozenFrameStore frozenFrameStore_;
    SlideWatch slideWatch_;
    ErrorReporter errors_;
    MeetingAwareSpeech automaticSpeech_;
    DescribeRunner runner_;
    StallWatchdog watchdog_;
    bool targetHidden_ = false;
    bool describeWhenShown_ = false;
    // When the window was hidden: the time of the picture it had left behind.
    std::optional<Instant> pictureBeforeHiding_;

    std::atomic<bool> tickQueued_{false};
    // Last, so it is joined first, while the parts its work uses are still there.
    mutable SerialQueue queue_{"orvanta.watch"};
};

} // namespace orvanta
