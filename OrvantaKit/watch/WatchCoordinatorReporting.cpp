// Error reports with the capture guidance, and questions about the frozen frame.
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/watch/WatchLogLines.hpp"

namespace orvanta {

// Rethrows the stored exception to inspect its type. Only an OrvantaError of kind
// captureUnavailable gives true; any other exception, Orvanta or not, gives false.
bool WatchCoordinator::isCaptureUnavailable(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const OrvantaError& e) {
        return e.kind() == OrvantaError::Kind::captureUnavailable;
    } catch (...) {
        return false;
    }
}

// An OrvantaError of any kind other than captureUnavailable counts as descriptionUnavailable. An
// exception of any other type counts as other.
UsageErrorKind WatchCoordinator::usageErrorKind(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const OrvantaError& e) {
        return e.kind() == OrvantaError::Kind::captureUnavailable
                   ? UsageErrorKind::captureUnavailable
                   : UsageErrorKind::descriptionUnavailable;
    } catch (...) {
        return UsageErrorKind::other;
    }
}

// The metric is recorded first unless the caller passes alreadyRecorded after logging a more
// specific kind, as answerFrozenFrame does with questionUnavailable. Capture guidance is spoken
// next when it applies, and the error callback is called last.
void WatchCoordinator::emitError(std::exception_ptr error, ErrorMetric metric) {
    if (metric == ErrorMetric::record)
        usageMetrics_->recordErrorOccurred(usageErrorKind(error));
    if (isCaptureUnavailable(error))
        speakCaptureGuidanceIfNeeded();
    // The callback is copied under mutex_ and called after the lock is released, so it never runs
    // with mutex_ held.
    ErrorCallback onError;
    {
        std::lock_guard lock(mutex_);
        onError = onError_;
    }
    if (onError)
        onError(message(error));
}

void WatchCoordinator::speakCaptureGuidanceIfNeeded() {
    // The permission preflight runs before the lock is taken, so it never runs under mutex_.
    const bool granted = screenRecordingPermissionPreflight_();
    std::string guidance;
    {
        // Checked and stamped in one locked step, so two failures at once speak once.
        std::lock_guard lock(mutex_);
        const Instant now = clock_();
        // Guidance is rate limited. When the last guidance was spoken less than
        // captureGuidanceIntervalSeconds ago, this call says nothing and stamps nothing.
        if (lastCaptureUnavailableGuidanceDate_ &&
            now - *lastCaptureUnavailableGuidanceDate_ < captureGuidanceIntervalSeconds)
            return;
        if (!granted)
            guidance = "Orvanta does not have screen recording permission. Open System Settings, "
                       "Privacy and Security, Screen and System Audio Recording, and turn on "
                       "Orvanta.";
        else if (captureGuidance_ == CaptureGuidance::chooseWindowAgain)
            guidance = chooseWindowAgainGuidance;
        else if (!hasSpokenRestartSuggestion_)
            guidance = "Screen recording permission needs a restart to take effect. Please quit "
                       "Orvanta and open it again.";
        else
            guidance = "Screen recording permission needs a restart to take effect. Please quit "
                       "Orvanta and open it again. If you already restarted, toggle the "
                       "permission off and on in System Settings, then restart once more.";
        lastCaptureUnavailableGuidanceDate_ = clock_();
        if (granted)
            hasSpokenRestartSuggestion_ = true;
    }
    // Spoken outside the lock, and it interrupts whatever is playing.
    speechOutput_->speak(guidance, SpeechQueueing::interrupt);
}

// Throws captureUnavailable when no window is watched, no frame has arrived, or the store cannot
// freeze. All steps run under mutex_, so the frame just taken from the source is the one frozen.
FrozenFrame WatchCoordinator::freezeFrameForQuestion() {
    std::lock_guard lock(mutex_);
    if (!currentTargetStorage_)
        throw OrvantaError::captureUnavailable();
    std::optional<CapturedFrame> frame = frameSource_->latestFrame();
    if (!frame)
        throw OrvantaError::captureUnavailable();
    frozenFrameStore_.capture(*frame);
    std::optional<FrozenFrame> frozen = frozenFrameStore_.freeze();
    if (!frozen)
        throw OrvantaError::captureUnavailable();
    return *frozen;
}

std::optional<FrozenFrame> WatchCoordinator::frozenFrame() const {
    std::lock_guard lock(mutex_);
    return frozenFrameStore_.frozenFrame();
}

void WatchCoordinator::releaseFrozenFrame() {
    std::lock_guard lock(mutex_);
    frozenFrameStore_.release();
}

// The frozen frame is read once at the start and released afterwards whether the answer succeeds
// or fails. Every question therefore needs a fresh freezeFrameForQuestion.
FrameQuestionAnswer WatchCoordinator::answerFrozenFrame(const std::string& question) {
    usageMetrics_->recordQuestionAsked();
    const Instant start = clock_();
    // May be empty; frozenFrameQA_ receives the optional as it is.
    std::optional<FrozenFrame> frozen = frozenFrame();
    FrameQuestionAnswer answer;
    try {
        answer = frozenFrameQA_.answer(frozen, question);
        // A reply that is blank after trimming is treated like a failed answer.
        if (text::trimmed(answer.text).empty())
            throw OrvantaError::emptyDescription();
    } catch (...) {
        // On failure: speak a short notice, count questionUnavailable, and pass alreadyRecorded so
        // emitError does not count the error again. Then release the frame and rethrow the
        // original exception.
        std::exception_ptr error = std::current_exception();
        speechOutput_->speak("Answer unavailable", SpeechQueueing::interrupt);
        usageMetrics_->recordErrorOccurred(UsageErrorKind::questionUnavailable);
        emitError(error, ErrorMetric::alreadyRecorded);
        releaseFrozenFrame(); // every question, answered or not, needs a new freeze
        throw;
    }
    speechOutput_->speak(answer.text, SpeechQueueing::interrupt);
    // Measured from before the answer was requested. For example, 1.2345 s is logged as
    // total_ms=1234.
    const double latency = clock_() - start;
    usageMetrics_->recordAnswerCompleted(latency);
    recordLog_("answerCompleted total_ms=" + std::to_string(watchlog::wholeMilliseconds(latency)));
    releaseFrozenFrame();
    return answer;
}

} // namespace orvanta
