#include "OrvantaKit/watch/DescribeRunner.hpp"

#include "OrvantaKit/core/ErrorMessage.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/core/ThreadPool.hpp"
#include "OrvantaKit/watch/AwaitOnQueue.hpp"
#include "OrvantaKit/watch/WatchLogLines.hpp"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace orvanta {
namespace {

// The words of a description, in lower case, without punctuation.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words(1);
    for (unsigned char c : text) {
        if (c >= 0x80 || std::isalnum(c))
            words.back() += char(c >= 0x80 ? c : std::tolower(c));
        else if (!words.back().empty())
            words.emplace_back();
    }
    if (words.back().empty())
        words.pop_back();
    return words;
}

} // namespace

DescribeRunner::DescribeRunner(Services services, Settings settings, Surroundings surroundings)
    : services_(std::move(services)), settings_(settings), surroundings_(std::move(surroundings)) {}

DescribeRunner::Manual DescribeRunner::beginManual(VerbosityLevel verbosity,
                                                   OCRGrounding ocrGrounding,
                                                   const std::optional<std::string>& speechPrefix) {
    if (std::optional<SceneDescription> cached = replay(verbosity, ocrGrounding)) {
        surroundings_.debugLog("describeReplayed cached=true");
        dropHeldDescriptionOf(cachedDescription_->frame);
        services_.speechOutput->speak(manualSpeechText(*cached, speechPrefix),
                                      SpeechQueueing::interrupt);
        return Manual{cached, {}, nullptr};
    }
    services_.usageMetrics->recordDescribeRequested(UsageDescribeSource::manual);

    const WatchSession& session = surroundings_.session;
    Manual manual;
    try {
        if (!session.target)
            throw OrvantaError::captureUnavailable();
        if (!activeTask_) {
            std::optional<CapturedFrame> frame = services_.frameSource->latestFrame();
            if (!frame)
                throw OrvantaError::captureUnavailable();
            surroundings_.frozenFrames.capture(*frame);
            manual.own = createTask(Request{*frame, verbosity, ocrGrounding,
                                            surroundings_.slideWatch.describeRect(), session.id,
                                            UsageDescribeSource::manual, speechPrefix});
        }
        manual.future = *activeTask_;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (!ErrorReporter::isCaptureUnavailable(error))
            services_.speechOutput->speak("Description unavailable", SpeechQueueing::interrupt);
        surroundings_.errors.report(error, ErrorReporter::ErrorMetric::record);
        throw;
    }

    if (!manual.own) {
        services_.speechOutput->speak("Working", SpeechQueueing::enqueue);
        return manual;
    }
    // The task must run even if the callback fails, or callers joining it would wait forever.
    try {
        session.announce(WatchState::describing());
    } catch (...) {
        launch(manual.own);
        throw;
    }
    return manual;
}

SceneDescription DescribeRunner::complete(const Manual& manual) {
    if (manual.replayed)
        return *manual.replayed;
    if (manual.own)
        (*manual.own)(); // on the caller's thread, which waits for it anyway
    return await(manual.future);
}

SceneDescription DescribeRunner::await(const std::shared_future<Outcome>& future) {
    // Every caller gets an error object of its own: the task's one is shared with every
    // waiter and freed by whichever thread lets go of the task last.
    try {
        return future.get().description;
    } catch (const OrvantaError& error) {
        switch (error.kind()) {
        case OrvantaError::Kind::captureUnavailable:
            throw OrvantaError::captureUnavailable();
        case OrvantaError::Kind::emptyDescription:
            throw OrvantaError::emptyDescription();
        case OrvantaError::Kind::describerUnavailable:
            throw OrvantaError::describerUnavailable(std::string(error.message()));
        }
        throw;
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (const std::exception& error) {
        throw std::runtime_error(userFacingMessage(error));
    }
}

std::optional<SceneDescription> DescribeRunner::replay(VerbosityLevel verbosity,
                                                       OCRGrounding ocrGrounding) {
    if (!surroundings_.session.target || activeTask_ || !cachedDescription_)
        return std::nullopt;
    if (cachedDescription_->verbosity != verbosity ||
        cachedDescription_->ocrGrounding != ocrGrounding) {
        cachedDescription_.reset();
        return std::nullopt;
    }
    std::optional<CapturedFrame> latest = services_.frameSource->latestFrame();
    if (!latest)
        return std::nullopt; // the cache stays for when a frame arrives
    if (surroundings_.slideWatch.differs(cachedDescription_->frame, *latest)) {
        cachedDescription_.reset();
        return std::nullopt;
    }
    return cachedDescription_->description;
}

std::string DescribeRunner::manualSpeechText(const SceneDescription& description,
                                             const std::optional<std::string>& speechPrefix) {
    if (speechPrefix) {
        std::string prefix = text::trimmed(*speechPrefix);
        if (!prefix.empty())
            return prefix + " " + description.text;
    }
    return description.text;
}

void DescribeRunner::dropHeldDescriptionOf(const CapturedFrame& described) {
    // The user has just heard this picture described; a held automatic description of
    // it would say the same slide again.
    MeetingAwareSpeech& automaticSpeech = surroundings_.automaticSpeech;
    if (std::optional<CapturedFrame> held = automaticSpeech.heldFrame())
        if (!surroundings_.slideWatch.differs(*held, described))
            automaticSpeech.dropHeld();
}

void DescribeRunner::describeAutomatically(const CapturedFrame& frame,
                                           const std::optional<Rect>& rect) {
    announceAndLaunch(automaticTask(frame, rect));
}

void DescribeRunner::speechFinished() {
    if (!pendingAutoDescribe_ || activeTask_ || !surroundings_.session.target)
        return;
    if (std::shared_ptr<Work> next = followUp())
        announceAndLaunch(next);
}

SlideWatch::AutoDescribe DescribeRunner::autoDescribe() const {
    if (!settings_.autoDescribeOnChange)
        return SlideWatch::AutoDescribe::off;
    return activeTask_ || isSpeaking() ? SlideWatch::AutoDescribe::busy
                                       : SlideWatch::AutoDescribe::free;
}

bool DescribeRunner::isSpeaking() const {
    return services_.playbackObserver && services_.playbackObserver->isSpeaking();
}

void DescribeRunner::startWatch() {
    pendingAutoDescribe_ = false;
    cachedDescription_.reset();
    lastSaid_.reset();
}

void DescribeRunner::endWatch() {
    startWatch();
    activeTask_.reset();
    surroundings_.automaticSpeech.dropHeld();
}

void DescribeRunner::setAutoDescribeOnChange(bool enabled) {
    settings_.autoDescribeOnChange = enabled;
    if (enabled)
        return;
    pendingAutoDescribe_ = false;
    surroundings_.automaticSpeech.dropHeld(); // a held automatic description goes unspoken
}

std::shared_ptr<DescribeRunner::Work> DescribeRunner::createTask(Request request) {
    surroundings_.slideWatch.describeStarted();
    auto work =
        std::make_shared<Work>([this, owner = owner_, request = std::move(request)]() -> Outcome {
            auto keep = owner.lock();
            if (!keep)
                throw CancellationError();
            return run(request);
        });
    activeTask_ = work->get_future().share();
    return work;
}

std::shared_ptr<DescribeRunner::Work>
DescribeRunner::automaticTask(const CapturedFrame& frame, const std::optional<Rect>& rect) {
    std::shared_ptr<Work> work =
        createTask(Request{frame, settings_.automaticVerbosity,
                           settings_.automaticUseOCR ? OCRGrounding::on : OCRGrounding::off, rect,
                           surroundings_.session.id, UsageDescribeSource::automatic, std::nullopt,
                           settings_.describeChangesOnly});
    services_.usageMetrics->recordDescribeRequested(UsageDescribeSource::automatic);
    return work;
}

std::shared_ptr<DescribeRunner::Work> DescribeRunner::followUp() {
    std::optional<CapturedFrame> latest;
    if (settings_.autoDescribeOnChange && !activeTask_ && surroundings_.session.target)
        latest = services_.frameSource->latestFrame();
    pendingAutoDescribe_ = false;
    if (!latest)
        return nullptr;
    switch (surroundings_.slideWatch.followUp(*latest, isSpeaking())) {
    case SlideWatch::Describe::nothing:
        return nullptr;
    case SlideWatch::Describe::later:
        pendingAutoDescribe_ = true; // retried when the speech finishes
        return nullptr;
    case SlideWatch::Describe::now:
        break;
    }
    return automaticTask(*latest, surroundings_.slideWatch.describeRect());
}

void DescribeRunner::announceAndLaunch(const std::shared_ptr<Work>& work) {
    // The task must run even if the callback fails, or callers joining it would wait forever.
    try {
        surroundings_.session.announce(WatchState::describing());
    } catch (...) {
        launch(work);
        throw;
    }
    launch(work);
}

void DescribeRunner::launch(const std::shared_ptr<Work>& work) {
    ThreadPool::shared().post([work] { (*work)(); });
}

DescribeRunner::Outcome DescribeRunner::run(const Request& request) {
    const Instant start = surroundings_.clock();
    SceneDescription description;
    try {
        description = describeFrame(request);
        if (text::trimmed(description.text).empty())
            throw OrvantaError::emptyDescription();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        awaitOnQueue(surroundings_.queue, [&] { fail(request, error); });
        throw;
    }
    awaitOnQueue(surroundings_.queue, [&] { succeed(request, description, start); });
    return Outcome{description, request.frame.timestamp};
}

SceneDescription DescribeRunner::describeFrame(const Request& request) {
    if (request.changesOnly && services_.changeDescriber)
        return services_.changeDescriber->describeChanges(
            request.frame, request.verbosity, request.ocrGrounding, request.contentRect);
    if (services_.contentRegionDescriber)
        return services_.contentRegionDescriber->describe(
            request.frame, request.verbosity, request.ocrGrounding, request.contentRect);
    return services_.describer->describe(request.frame, request.verbosity, request.ocrGrounding);
}

void DescribeRunner::succeed(const Request& request, const SceneDescription& description,
                             Instant start) {
    if (!surroundings_.session.isCurrent(request.sessionID))
        throw CancellationError(); // nothing is said or reported for a watch that ended
    // A change that showed nothing new to read (a border, a pointer, a picture that
    // sharpened) is not said again, nor written.
    const bool repeated = request.source == UsageDescribeSource::automatic && lastSaid_ &&
                          wordsOf(*lastSaid_) == wordsOf(description.text);
    if (!repeated) {
        if (request.source == UsageDescribeSource::automatic) {
            surroundings_.automaticSpeech.deliver(description.text, request.frame);
        } else {
            dropHeldDescriptionOf(request.frame);
            services_.speechOutput->speak(manualSpeechText(description, request.speechPrefix),
                                          SpeechQueueing::interrupt);
        }
        lastSaid_ = description.text;
    }
    const double latencySeconds = surroundings_.clock() - start;
    services_.usageMetrics->recordDescribeCompleted(latencySeconds,
                                                    watchlog::describeBreakdown(description));
    surroundings_.recordLog(watchlog::describeCompletedLine(
        request.source, watchlog::wholeMilliseconds(latencySeconds), description));
    if (repeated)
        surroundings_.recordLog("describeUnchanged source=auto");

    surroundings_.slideWatch.described(request.frame);
    if (request.changesOnly && services_.changeDescriber)
        cachedDescription_.reset(); // "Added: …" is no description to replay
    else
        cachedDescription_ =
            CachedDescription{description, request.frame, request.verbosity, request.ocrGrounding};
    finish(repeated ? std::nullopt : std::optional(Outcome{description, request.frame.timestamp}),
           std::nullopt);
}

void DescribeRunner::fail(const Request& request, std::exception_ptr error) {
    if (!surroundings_.session.isCurrent(request.sessionID))
        throw CancellationError();
    services_.speechOutput->speak("Description unavailable", SpeechQueueing::interrupt);
    finish(std::nullopt, userFacingMessage(error));
}

void DescribeRunner::finish(const std::optional<Outcome>& transcript,
                            const std::optional<std::string>& errorMessage) {
    activeTask_.reset();
    std::shared_ptr<Work> next = followUp();
    const WatchSession& session = surroundings_.session;
    session.announce(WatchState::of(session.target, isDescribing()));
    if (transcript && session.onTranscriptEntry)
        session.onTranscriptEntry(transcript->description, transcript->timestamp);
    if (errorMessage) {
        services_.usageMetrics->recordErrorOccurred(UsageErrorKind::descriptionUnavailable);
        if (session.onError)
            session.onError(*errorMessage);
    }
    if (next)
        announceAndLaunch(next);
}

} // namespace orvanta
