#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"
#include "OrvantaKit/core/Describing.hpp"
#include "OrvantaKit/core/FrameSource.hpp"
#include "OrvantaKit/core/SerialQueue.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/core/SpeechPlaybackObserving.hpp"
#include "OrvantaKit/core/UsageMetricsRecording.hpp"
#include "OrvantaKit/describer/FrozenFrameStore.hpp"
#include "OrvantaKit/watch/ErrorReporter.hpp"
#include "OrvantaKit/watch/MeetingAwareSpeech.hpp"
#include "OrvantaKit/watch/SlideWatch.hpp"
#include "OrvantaKit/watch/WatchSession.hpp"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Runs a watch's descriptions: one describe task at a time, joined by whoever asks while
// it runs; the replay of the last description while the picture stays the same; the
// automatic follow-up once a describe or the speech ends; and what is said and reported
// when a describe fails. Its state lives on the coordinator's queue, where every method
// runs except complete(); the describer is called off the queue, by the task.
class DescribeRunner {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    struct Services {
        std::shared_ptr<FrameSource> frameSource;
        std::shared_ptr<Describing> describer;
        std::shared_ptr<ContentRegionDescribing> contentRegionDescriber; // optional
        std::shared_ptr<ChangeDescribing> changeDescriber;               // optional
        std::shared_ptr<SpeechOutputting> speechOutput;
        std::shared_ptr<SpeechPlaybackObserving> playbackObserver; // optional
        std::shared_ptr<UsageMetricsRecording> usageMetrics;
    };

    struct Settings {
        VerbosityLevel automaticVerbosity = VerbosityLevel::standard;
        bool automaticUseOCR = true;
        bool autoDescribeOnChange = false;
        // Automatic descriptions say only what a reveal added, when the describer can.
        bool describeChangesOnly = true;
    };

    // The coordinator's parts that a describe reads and updates, all on `queue`.
    struct Surroundings {
        SerialQueue& queue;
        const WatchSession& session;
        SlideWatch& slideWatch;
        FrozenFrameStore& frozenFrames;
        ErrorReporter& errors;
        MeetingAwareSpeech& automaticSpeech;
        ClockFunction clock;
        LogFunction debugLog;  // the replay's line
        LogFunction recordLog; // the completion's line
    };

    struct Outcome {
        SceneDescription description;
        Instant timestamp = 0;
    };
    using Work = std::packaged_task<Outcome()>;

    // A manual describe as begun on the queue: a replayed description, or a task to
    // run (own) or to wait for (joined).
    struct Manual {
        std::optional<SceneDescription> replayed;
        std::shared_future<Outcome> future;
        std::shared_ptr<Work> own;
    };

    DescribeRunner(Services services, Settings settings, Surroundings surroundings);
    // The coordinator that owns the runner and its surroundings: a task holds it while it
    // runs, and does nothing once it is gone.
    void setOwner(std::weak_ptr<const void> owner) { owner_ = std::move(owner); }

    // Throws a failure to begin after saying and reporting it.
    Manual beginManual(VerbosityLevel verbosity, OCRGrounding ocrGrounding,
                       const std::optional<std::string>& speechPrefix);
    // Off the queue: runs an own task on this thread, or waits for the joined one.
    static SceneDescription complete(const Manual& manual);

    void describeAutomatically(const CapturedFrame& frame, const std::optional<Rect>& rect);
    // The picture calls for a description once the describer is free.
    void oweAutomaticDescribe() { pendingAutoDescribe_ = true; }
    void speechFinished();
    SlideWatch::AutoDescribe autoDescribe() const;

    bool isDescribing() const { return activeTask_.has_value(); }
    // Whether Orvanta's speech output is playing.
    bool isSpeaking() const;
    void forgetCachedDescription() { cachedDescription_.reset(); }
    void startWatch();
    // The describe in flight is not cancelled: its result is dropped by session number.
    void endWatch();

    const Settings& settings() const { return settings_; }
    void setAutoDescribeOnChange(bool enabled);
    void setAutomaticVerbosity(VerbosityLevel verbosity) {
        settings_.automaticVerbosity = verbosity;
    }
    void setAutomaticUseOCR(bool enabled) { settings_.automaticUseOCR = enabled; }
    void setDescribeChangesOnly(bool enabled) { settings_.describeChangesOnly = enabled; }

  private:
    // Drops a held automatic description of a picture that `described` shows too.
    void dropHeldDescriptionOf(const CapturedFrame& described);

    struct Request {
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

    std::optional<SceneDescription> replay(VerbosityLevel verbosity, OCRGrounding ocrGrounding);
    std::shared_ptr<Work> createTask(Request request);
    std::shared_ptr<Work> automaticTask(const CapturedFrame& frame,
                                        const std::optional<Rect>& rect);
    std::shared_ptr<Work> followUp();
    void announceAndLaunch(const std::shared_ptr<Work>& work);
    static void launch(const std::shared_ptr<Work>& work);
    static SceneDescription await(const std::shared_future<Outcome>& future);

    // The task, off the queue until its result is in.
    Outcome run(const Request& request);
    SceneDescription describeFrame(const Request& request);
    void succeed(const Request& request, const SceneDescription& description, Instant start);
    void fail(const Request& request, std::exception_ptr error);
    // Ends the current task: the state, then the transcript or the error, then a follow-up.
    void finish(const std::optional<Outcome>& transcript,
                const std::optional<std::string>& errorMessage);
    static std::string manualSpeechText(const SceneDescription& description,
                                        const std::optional<std::string>& speechPrefix);

    Services services_;
    Settings settings_;
    Surroundings surroundings_;
    std::weak_ptr<const void> owner_;
    std::optional<std::shared_future<Outcome>> activeTask_;
    std::optional<CachedDescription> cachedDescription_;
    // An automatic describe is owed once the current one or the current speech ends.
    bool pendingAutoDescribe_ = false;
    // The last description said in this watch: an automatic one with the same words adds
    // nothing the user has not heard.
    std::optional<std::string> lastSaid_;
};

} // namespace orvanta
