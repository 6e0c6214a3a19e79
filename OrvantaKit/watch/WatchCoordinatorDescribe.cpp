// The describe flow: manual requests, the cached replay, the describe task and its
// completion.
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/core/ThreadPool.hpp"
#include "OrvantaKit/watch/WatchLogLines.hpp"

#include <stdexcept>

namespace orvanta {

// The lambda holds its own copy of the shared pointer, so the packaged task stays alive until a
// pool thread runs it, even after this DescribeTask value is gone.
void WatchCoordinator::DescribeTask::launch() const {
    ThreadPool::shared().post([work = work] { (*work)(); });
}

// A replay of the cached description is tried first. Otherwise, under mutex_, the call either
// joins the describe already running or starts one on the latest frame. The new task is announced
// and launched only after the lock is released.
SceneDescription WatchCoordinator::describeNow(VerbosityLevel verbosity, OCRGrounding ocrGrounding,
                                               const std::optional<std::string>& speechPrefix) {
    // A replay speaks at once and interrupts, and it records no describe request. Only fresh or
    // joined describes reach the metric below.
    if (std::optional<SceneDescription> cached = cachedReplay(verbosity, ocrGrounding)) {
        debugLog_("describeReplayed cached=true");
        speechOutput_->speak(manualSpeechText(*cached, speechPrefix), SpeechQueueing::interrupt);
        return *cached;
    }
    usageMetrics_->recordDescribeRequested(UsageDescribeSource::manual);

    std::shared_future<DescribeOutcome> joined;
    std::optional<DescribeTask> created;
    StateCallback onStateChange;
    try {
        std::lock_guard lock(mutex_);
        if (!currentTargetStorage_)
            throw OrvantaError::captureUnavailable();
        // Any running describe, manual or automatic, is joined instead of starting a second one.
        // The joiner receives that task's outcome, and its own verbosity, OCR grounding and
        // speechPrefix have no effect.
        if (activeDescribeTask_) {
            joined = *activeDescribeTask_;
        } else {
            std::optional<CapturedFrame> frame = frameSource_->latestFrame();
            if (!frame)
                throw OrvantaError::captureUnavailable();
            // The frame about to be described is also put in the frozen-frame store.
            frozenFrameStore_.capture(*frame);
            created = createDescribeTaskLocked(
                DescribeRequest{*frame, verbosity, ocrGrounding, effectiveContentRectLocked(),
                                sessionID_, UsageDescribeSource::manual, speechPrefix});
            // The callback is copied under the lock so that it can be invoked after the lock is
            // released.
            onStateChange = onStateChange_;
        }
    } catch (...) {
        // Every failure here is reported through emitError with its metric and then rethrown.
        // "Description unavailable" is spoken only when capture itself is not what failed.
        std::exception_ptr error = std::current_exception();
        if (!isCaptureUnavailable(error))
            speechOutput_->speak("Description unavailable", SpeechQueueing::interrupt);
        emitError(error, ErrorMetric::record);
        throw;
    }

    // The creator announces and launches the task, then blocks on its future. A joiner queues
    // "Working" behind any current speech and waits on the same future.
    if (created) {
        announceAndLaunch(*created, onStateChange);
        return awaitDescription(created->future);
    }
    speechOutput_->speak("Working", SpeechQueueing::enqueue);
    return awaitDescription(joined);
}

SceneDescription
WatchCoordinator::awaitDescription(const std::shared_future<DescribeOutcome>& task) {
    // Every caller gets an error object of its own: the task's one is shared with every
    // waiter and freed by whichever thread lets go of the task last.
    try {
        // The OrvantaError kinds are rebuilt one by one, and describerUnavailable keeps its
        // message. An unlisted kind is rethrown as it is. Cancellation becomes a fresh
        // CancellationError, and any other std::exception becomes a runtime_error carrying its
        // user-facing message.
        return task.get().description;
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
        throw std::runtime_error(message(error));
    }
}

SceneDescription WatchCoordinator::confirmPickedWindow(VerbosityLevel verbosity,
                                                       OCRGrounding ocrGrounding) {
    std::optional<CaptureTarget> target = currentTarget();
    if (!target)
        throw OrvantaError::captureUnavailable();
    // For example, appName "Slides" and title "Deck" give the prefix "Now watching Slides, Deck.",
    // which is spoken before the description.
    return describeNow(verbosity, ocrGrounding,
                       "Now watching " + target->appName + ", " + target->title + ".");
}

std::optional<SceneDescription> WatchCoordinator::cachedReplay(VerbosityLevel verbosity,
                                                               OCRGrounding ocrGrounding) {
    std::lock_guard lock(mutex_);
    // A replay needs a target, no describe running and a stored description.
    if (!currentTargetStorage_ || activeDescribeTask_ || !cachedDescription_)
        return std::nullopt;
    // A request with another verbosity or OCR grounding drops the cache, so the next describe runs
    // afresh.
    if (cachedDescription_->verbosity != verbosity ||
        cachedDescription_->ocrGrounding != ocrGrounding) {
        cachedDescription_.reset();
        return std::nullopt;
    }
    std::optional<CapturedFrame> latest = frameSource_->latestFrame();
    if (!latest)
        return std::nullopt; // the cache stays for when a frame arrives
    // The comparison is limited to the effective content rect, so changes outside it keep the
    // cache valid.
    if (differs(cachedDescription_->frame, *latest, effectiveContentRectLocked())) {
        cachedDescription_.reset();
        return std::nullopt;
    }
    return cachedDescription_->description;
}

std::string WatchCoordinator::manualSpeechText(const SceneDescription& description,
                                               const std::optional<std::string>& speechPrefix) {
    if (speechPrefix) {
        // The prefix is trimmed first, and a prefix of only whitespace is ignored. "  Hi " with
        // text "A slide" gives "Hi A slide".
        std::string prefix = text::trimmed(*speechPrefix);
        if (!prefix.empty())
            return prefix + " " + description.text;
    }
    return description.text;
}

WatchCoordinator::DescribeTask WatchCoordinator::createDescribeTaskLocked(DescribeRequest request) {
    settledChangeUndescribed_ = false; // the task describes the latest picture
    std::weak_ptr<WatchCoordinator> weak = weak_from_this();
    // The task holds only a weak reference, so a queued task does not keep the coordinator alive.
    // If the coordinator is gone when the task runs, waiters get CancellationError.
    auto work = std::make_shared<std::packaged_task<DescribeOutcome()>>(
        [weak, request = std::move(request)]() -> DescribeOutcome {
            auto self = weak.lock();
            if (!self)
                throw CancellationError();
            return self->runDescribeTask(request);
        });
    // Callers hold mutex_ while calling this, as describeNow does. The future is shared, so the
    // creator and every joiner wait on one outcome, and the state becomes describing until a
    // finish clears it.
    DescribeTask task{work->get_future().share(), work};
    activeDescribeTask_ = task.future;
    stateStorage_ = State::describing();
    return task;
}

bool WatchCoordinator::isCurrent(std::uint64_t sessionID) const {
    std::lock_guard lock(mutex_);
    // A request goes stale when the session ID changes or the target is cleared.
    return sessionID == sessionID_ && currentTargetStorage_.has_value();
}

SceneDescription WatchCoordinator::describeFrame(const DescribeRequest& request) {
    // The change describer is used only for changes-only requests. Otherwise the content-region
    // describer is used with the request's content rect, and the plain describer on the whole
    // frame comes last.
    if (request.changesOnly && changeDescriber_)
        return changeDescriber_->describeChanges(request.frame, request.verbosity,
                                                 request.ocrGrounding, request.contentRect);
    if (contentRegionDescriber_)
        return contentRegionDescriber_->describe(request.frame, request.verbosity,
                                                 request.ocrGrounding, request.contentRect);
    return describer_->describe(request.frame, request.verbosity, request.ocrGrounding);
}

WatchCoordinator::DescribeOutcome
WatchCoordinator::runDescribeTask(const DescribeRequest& request) {
    // The latency measured from here covers the describer and the speech call.
    const Instant start = clock_();
    SceneDescription description;
    try {
        description = describeFrame(request);
        // Text that is only whitespace counts as an empty description and takes the failure path.
        if (text::trimmed(description.text).empty())
            throw OrvantaError::emptyDescription();
    } catch (const CancellationError&) {
        // Cancellation passes through with no speech and no failure report.
        throw;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        // A failure after the session changed is turned into a silent cancellation, so the newer
        // session's state and callbacks are left alone.
        if (!isCurrent(request.sessionID))
            throw CancellationError();
        speechOutput_->speak("Description unavailable", SpeechQueueing::interrupt);
        finishWithFailure(request, error);
        throw;
    }
    // A success for a stale session is also cancelled: nothing is spoken, cached or added to the
    // transcript.
    if (!isCurrent(request.sessionID))
        throw CancellationError();

    if (request.source == UsageDescribeSource::automatic) {
        std::optional<SpeechActivityPolicy::Decision> decision;
        ActivityLog activityLog = ActivityLog::none;
        {
            std::lock_guard lock(mutex_);
            // The flag is read under the lock. When it is off, or for the reason above, the text
            // is spoken at once with no activity log line.
            if (meetingAwareSpeechEnabled_) {
                decision = activityPolicy_->submit(description.text,
                                                   activitySource_->latestSpeechActivity());
                activityLog = ActivityLog::record;
            }
        }
        deliverAutomaticSpeech(
            decision.value_or(SpeechActivityPolicy::Decision::speakNow(description.text)),
            activityLog);
    } else {
        speechOutput_->speak(manualSpeechText(description, request.speechPrefix),
                             SpeechQueueing::interrupt);
    }
    // Completion is recorded before the state is updated, including for automatic describes whose
    // speech the policy may have held back.
    recordCompletion(request, description, clock_() - start);
    finishWithSuccess(request, description);
    return DescribeOutcome{description, request.frame.timestamp};
}

void WatchCoordinator::recordCompletion(const DescribeRequest& request,
                                        const SceneDescription& description,
                                        double latencySeconds) {
    usageMetrics_->recordDescribeCompleted(latencySeconds,
                                           watchlog::describeBreakdown(description));
    recordLog_(watchlog::describeCompletedLine(
        request.source, watchlog::wholeMilliseconds(latencySeconds), description));
}

void WatchCoordinator::finishWithSuccess(const DescribeRequest& request,
                                         const SceneDescription& description) {
    // The completion is filled under mutex_ and delivered after the lock is released, so callbacks
    // and any follow-up launch run without the lock held.
    DescribeCompletion completion;
    {
        std::lock_guard lock(mutex_);
        // If the session changed while the describe ran, the completion stays empty and deliver
        // does nothing with it.
        if (request.sessionID == sessionID_) {
            activeDescribeTask_.reset();
            lastDescribedFrame_ = request.frame;
            if (request.changesOnly && changeDescriber_)
                cachedDescription_.reset(); // "Added: …" is no description to replay
            else
                cachedDescription_ = CachedDescription{description, request.frame,
                                                       request.verbosity, request.ocrGrounding};
            stateStorage_ =
                currentTargetStorage_ ? State::watching(*currentTargetStorage_) : State::idle();
            // The state is read after the follow-up decision, so any state that decision sets is
            // the one reported.
            completion.followUp = followUpDecisionLocked(frameSource_->latestFrame());
            completion.state = stateStorage_;
            completion.onStateChange = onStateChange_;
            completion.transcriptDescription = description;
            // The transcript is stamped with the frame's capture time, not the time the describe
            // finished.
            completion.transcriptTimestamp = request.frame.timestamp;
            completion.onTranscriptEntry = onTranscriptEntry_;
        }
    }
    deliver(std::move(completion));
}

void WatchCoordinator::finishWithFailure(const DescribeRequest& request, std::exception_ptr error) {
    DescribeCompletion completion;
    {
        std::lock_guard lock(mutex_);
        if (request.sessionID == sessionID_) {
            activeDescribeTask_.reset();
            stateStorage_ =
                currentTargetStorage_ ? State::watching(*currentTargetStorage_) : State::idle();
            completion.followUp = followUpDecisionLocked(frameSource_->latestFrame());
            completion.state = stateStorage_;
            completion.onStateChange = onStateChange_;
            // The error is turned into its user-facing message here, under the lock.
            completion.errorMessage = message(error);
            completion.onError = onError_;
        }
    }
    deliver(std::move(completion));
}

// The order is state change, then transcript entry, then error, then any follow-up launch. The
// error metric is recorded even when no error callback is set.
void WatchCoordinator::deliver(DescribeCompletion completion) {
    if (completion.onStateChange)
        completion.onStateChange(completion.state);
    if (completion.transcriptDescription && completion.onTranscriptEntry)
        completion.onTranscriptEntry(*completion.transcriptDescription,
                                     completion.transcriptTimestamp);
    if (completion.errorMessage) {
        usageMetrics_->recordErrorOccurred(UsageErrorKind::descriptionUnavailable);
        if (completion.onError)
            completion.onError(*completion.errorMessage);
    }
    if (completion.followUp)
        announceAndLaunch(*completion.followUp, completion.onStateChange);
}

} // namespace orvanta
