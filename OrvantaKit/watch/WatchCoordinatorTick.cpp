// Watching: ticks, change tests, earcons, automatic describes and their follow-ups,
// learning the content region, and meeting-aware delivery of automatic speech.
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include "OrvantaKit/watch/WatchLogLines.hpp"

namespace orvanta {

void WatchCoordinator::tick() {
    std::optional<Instant> now;
    {
        std::lock_guard lock(mutex_);
        if (currentTargetStorage_)
            now = clock_();
    }
    if (now) {
        std::lock_guard lock(watchdogMutex_);
        watchdogState_.hasReceivedTick = true;
        watchdogState_.lastTickAt = now;
    }
    if (!currentTarget()) {
        recordLog_("tick hasFrame=false diffScore=nil");
        return;
    }
    releaseHeldDescriptionIfDue();

    std::optional<CapturedFrame> previous;
    std::optional<CapturedFrame> frame;
    {
        std::lock_guard lock(mutex_);
        previous = lastObservedFrame_;
        frame = frameSource_->latestFrame();
        if (frame)
            frozenFrameStore_.capture(*frame);
    }
    if (!frame) {
        recordLog_("tick hasFrame=false diffScore=nil");
        return;
    }
    const std::optional<ChangeRegionTracker::SettledChange> settled = updateContentRegion(*frame);

    std::optional<Rect> rect;
    {
        std::lock_guard lock(mutex_);
        rect = effectiveContentRectLocked();
    }
    std::optional<double> score;
    if (rect)
        score = contentPixelDiffDetector_->diffScore(previous, *frame, rect);
    else if (changeScoreReporter_)
        score = changeScoreReporter_->diffScore(previous, *frame);
    recordLog_("tick hasFrame=true diffScore=" + watchlog::diffScore(score));

    const Instant decisionTime = clock_();
    TickTrigger trigger;
    {
        std::lock_guard lock(mutex_);
        trigger = tickDecisionLocked(*frame, rect, decisionTime, score, settled);
    }
    for (const std::string& line : trigger.logLines)
        recordLog_(line);
    if (trigger.playEarcon) {
        recordLog_("significant-change diffScore=" + watchlog::diffScore(score));
        recordLog_("earconRequested");
        speechOutput_->playChangeEarcon();
    }
    if (trigger.describe)
        announceAndLaunch(*trigger.describe, trigger.onStateChange);
}

WatchCoordinator::TickTrigger WatchCoordinator::tickDecisionLocked(
    const CapturedFrame& frame, const std::optional<Rect>& rect, Instant now,
    const std::optional<double>& score,
    const std::optional<ChangeRegionTracker::SettledChange>& settled) {
    TickTrigger trigger;
    if (!currentTargetStorage_)
        return trigger;
    bool significant = differs(lastObservedFrame_, frame, rect);
    lastObservedFrame_ = frame;
    // A settled change is a slide change of its own unless the score already counted a
    // tick while it happened (a new slide comes to rest the tick after it appears).
    if (!significant && settled && ticksSinceSignificantChange_ >= settled->ticks) {
        significant = true;
        settledChangeUndescribed_ = true;
        cachedDescription_.reset();
        trigger.logLines.push_back(watchlog::settledChange(settled->cells, settled->ticks));
    }
    ticksSinceSignificantChange_ =
        significant ? 0 : std::min(ticksSinceSignificantChange_ + 1, 1000);

    if (significant) {
        if (!lastEarconDate_ || now - *lastEarconDate_ >= earconCooldown_) {
            lastEarconDate_ = now;
            trigger.playEarcon = true;
        } else {
            trigger.logLines.push_back("significant-change diffScore=" +
                                       watchlog::diffScore(score));
            trigger.logLines.push_back("earconSuppressed cooldown=" +
                                       watchlog::shortestDouble(earconCooldown_));
        }
    }

    // Compared with the last described frame, not the previous tick, so a change made
    // while busy is still caught once the coordinator is free.
    if (!autoDescribeOnChange_ || !showsNewLocked(lastDescribedFrame_, frame, rect))
        return trigger;
    if (activeDescribeTask_ || isSpeakingNow()) {
        pendingAutoDescribe_ = true;
        return trigger;
    }
    if (lastAutoDescribeAttemptFrame_ &&
        !showsNewLocked(lastAutoDescribeAttemptFrame_, frame, rect))
        return trigger;
    trigger.describe = automaticTaskLocked(frame, rect);
    trigger.onStateChange = onStateChange_;
    return trigger;
}

std::optional<WatchCoordinator::DescribeTask>
WatchCoordinator::followUpDecisionLocked(const std::optional<CapturedFrame>& latest) {
    if (!autoDescribeOnChange_ || activeDescribeTask_ || !currentTargetStorage_ || !latest) {
        pendingAutoDescribe_ = false;
        return std::nullopt;
    }
    const std::optional<Rect> rect = effectiveContentRectLocked();
    if (!showsNewLocked(lastDescribedFrame_, *latest, rect)) {
        pendingAutoDescribe_ = false;
        return std::nullopt;
    }
    if (isSpeakingNow()) {
        pendingAutoDescribe_ = true; // retried when the speech finishes
        return std::nullopt;
    }
    if (lastAutoDescribeAttemptFrame_ &&
        !showsNewLocked(lastAutoDescribeAttemptFrame_, *latest, rect)) {
        pendingAutoDescribe_ = false;
        return std::nullopt;
    }
    pendingAutoDescribe_ = false;
    return automaticTaskLocked(*latest, rect);
}

std::optional<WatchCoordinator::DescribeTask>
WatchCoordinator::automaticTaskLocked(const CapturedFrame& frame, const std::optional<Rect>& rect) {
    lastAutoDescribeAttemptFrame_ = frame;
    DescribeTask task = createDescribeTaskLocked(DescribeRequest{
        frame, automaticVerbosity_, automaticUseOCR_ ? OCRGrounding::on : OCRGrounding::off, rect,
        sessionID_, UsageDescribeSource::automatic, std::nullopt, describeChangesOnly_});
    usageMetrics_->recordDescribeRequested(UsageDescribeSource::automatic);
    return task;
}

void WatchCoordinator::handleSpeechFinished() {
    std::optional<DescribeTask> task;
    StateCallback onStateChange;
    {
        std::lock_guard lock(mutex_);
        if (pendingAutoDescribe_ && !activeDescribeTask_ && currentTargetStorage_) {
            task = followUpDecisionLocked(frameSource_->latestFrame());
            onStateChange = onStateChange_;
        }
    }
    if (task)
        announceAndLaunch(*task, onStateChange);
}

void WatchCoordinator::announceAndLaunch(const DescribeTask& task,
                                         const StateCallback& onStateChange) {
    // The task must run even if the callback fails, or callers joining it would wait forever.
    try {
        if (onStateChange)
            onStateChange(State::describing());
    } catch (...) {
        task.launch();
        throw;
    }
    task.launch();
}

std::optional<ChangeRegionTracker::SettledChange>
WatchCoordinator::updateContentRegion(const CapturedFrame& frame) {
    std::optional<std::vector<std::uint8_t>> grid =
        contentPixelDiffDetector_->lumaGrid(frame.image);
    if (!grid)
        return std::nullopt;
    const Size frameSize{double(frame.image.width()), double(frame.image.height())};
    // The tracker also watches for settled changes, which are slide changes with focus
    // off too; its region is used only with focus on.
    if (focusSharedContentEnabled())
        contentRegionMask_->observe(*grid, frameSize);
    return changeRegionTracker_->observe(*grid, frameSize);
}

std::optional<Rect> WatchCoordinator::effectiveContentRectLocked() const {
    if (!focusSharedContentEnabled_)
        return std::nullopt;
    // The latest slide-like change marks the slide more closely than the learned region:
    // in a meeting window that one also takes in still chrome around the slide (the
    // meeting's name, margins) and stops short of the slide where a pointer wanders over
    // it. The learned region serves until such a change happens.
    if (auto changed = changeRegionTracker_->contentRect())
        return changed;
    return contentRegionMask_->contentRect();
}

bool WatchCoordinator::differs(const std::optional<CapturedFrame>& older,
                               const CapturedFrame& newer, const std::optional<Rect>& rect) const {
    if (rect) {
        std::optional<double> score = contentPixelDiffDetector_->diffScore(older, newer, rect);
        return !score || *score > contentPixelDiffDetector_->threshold();
    }
    return changeDetector_->isSignificantChange(older, newer);
}

bool WatchCoordinator::showsNewLocked(const std::optional<CapturedFrame>& older,
                                      const CapturedFrame& newer,
                                      const std::optional<Rect>& rect) const {
    return settledChangeUndescribed_ || differs(older, newer, rect);
}

bool WatchCoordinator::isSpeakingNow() const {
    return playbackObserver_ && playbackObserver_->isSpeaking();
}

void WatchCoordinator::releaseHeldDescriptionIfDue() {
    std::optional<SpeechActivityPolicy::Decision> decision;
    {
        std::lock_guard lock(mutex_);
        if (meetingAwareSpeechEnabled_ && activityPolicy_->hasPendingDescription())
            decision = activityPolicy_->evaluate(activitySource_->latestSpeechActivity());
    }
    if (decision)
        deliverAutomaticSpeech(*decision, ActivityLog::record);
}

void WatchCoordinator::deliverAutomaticSpeech(const SpeechActivityPolicy::Decision& decision,
                                              ActivityLog activityLog) {
    using Kind = SpeechActivityPolicy::Decision::Kind;
    switch (decision.kind) {
    case Kind::speakNow:
        if (activityLog == ActivityLog::record)
            recordLog_("meetingAwareSpeech release");
        speechOutput_->speak(decision.text, SpeechQueueing::interrupt);
        break;
    case Kind::duck:
        // Applying the volume is left to the output; the text is spoken as released.
        if (activityLog == ActivityLog::record)
            recordLog_("meetingAwareSpeech release duckedVolume=" +
                       watchlog::shortestDouble(decision.volume));
        speechOutput_->speak(decision.text, SpeechQueueing::interrupt);
        break;
    case Kind::hold:
        if (activityLog == ActivityLog::record)
            recordLog_("meetingAwareSpeech hold");
        break;
    case Kind::noAction:
        break;
    }
}

} // namespace orvanta
