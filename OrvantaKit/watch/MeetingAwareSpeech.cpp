#include "OrvantaKit/watch/MeetingAwareSpeech.hpp"

#include "OrvantaKit/watch/WatchLogLines.hpp"

namespace orvanta {

MeetingAwareSpeech::MeetingAwareSpeech(std::shared_ptr<SpeechOutputting> speechOutput,
                                       std::shared_ptr<SpeechActivitySource> activitySource,
                                       std::shared_ptr<SpeechActivityPolicy> activityPolicy,
                                       LogFunction log, bool enabled,
                                       std::shared_ptr<SpeechPlaybackObserving> playbackObserver)
    : speechOutput_(std::move(speechOutput)), activitySource_(std::move(activitySource)),
      activityPolicy_(std::move(activityPolicy)), log_(std::move(log)), enabled_(enabled),
      playbackObserver_(std::move(playbackObserver)) {}

void MeetingAwareSpeech::deliver(const std::string& text, const CapturedFrame& frame) {
    if (!enabled_) {
        dropHeld(); // one left from before switching off is older than this one
        act(SpeechActivityPolicy::Decision::speakNow(text), ActivityLog::none);
        return;
    }
    heldFrame_ = frame;
    act(activityPolicy_->submit(text, activitySource_->latestSpeechActivity()),
        ActivityLog::record);
}

void MeetingAwareSpeech::releaseHeldIfDue() {
    if (!activityPolicy_->hasPendingDescription())
        return;
    if (isSpeaking()) {
        // Whatever Orvanta says now (a description or an answer asked for) goes first.
        if (enabled_)
            activityPolicy_->observe(activitySource_->latestSpeechActivity());
        return;
    }
    if (enabled_)
        act(activityPolicy_->evaluate(activitySource_->latestSpeechActivity()),
            ActivityLog::record);
    else
        releaseUnconditionally();
}

void MeetingAwareSpeech::setEnabled(bool enabled) {
    const bool wasEnabled = enabled_;
    enabled_ = enabled;
    if (!wasEnabled || enabled || isSpeaking())
        return; // while Orvanta speaks, the next silent tick releases it
    releaseUnconditionally();
}

std::optional<CapturedFrame> MeetingAwareSpeech::heldFrame() const {
    if (!activityPolicy_->hasPendingDescription())
        return std::nullopt;
    return heldFrame_;
}

void MeetingAwareSpeech::dropHeld() {
    activityPolicy_->reset();
    heldFrame_.reset();
}

void MeetingAwareSpeech::releaseUnconditionally() {
    const SpeechActivityPolicy::Configuration configuration = activityPolicy_->configuration();
    SpeechActivityPolicy::Configuration disabled = configuration;
    disabled.mode = SpeechActivityPolicy::Mode::disabled;
    activityPolicy_->setConfiguration(disabled);
    const SpeechActivityPolicy::Decision decision =
        activityPolicy_->evaluate(activitySource_->latestSpeechActivity());
    activityPolicy_->setConfiguration(configuration);
    act(decision, ActivityLog::record);
}

bool MeetingAwareSpeech::isSpeaking() const {
    return playbackObserver_ && playbackObserver_->isSpeaking();
}

void MeetingAwareSpeech::act(const SpeechActivityPolicy::Decision& decision,
                             ActivityLog activityLog) {
    using Kind = SpeechActivityPolicy::Decision::Kind;
    const bool logged = activityLog == ActivityLog::record;
    switch (decision.kind) {
    case Kind::speakNow:
        if (logged)
            log_("meetingAwareSpeech release");
        speechOutput_->speak(decision.text, SpeechQueueing::interrupt);
        break;
    case Kind::duck:
        // Applying the volume is left to the output; the text is spoken as released.
        if (logged)
            log_("meetingAwareSpeech release duckedVolume=" +
                 watchlog::shortestDouble(decision.volume));
        speechOutput_->speak(decision.text, SpeechQueueing::interrupt);
        break;
    case Kind::hold:
        if (logged)
            log_("meetingAwareSpeech hold");
        break;
    case Kind::noAction:
        break;
    }
}

} // namespace orvanta
