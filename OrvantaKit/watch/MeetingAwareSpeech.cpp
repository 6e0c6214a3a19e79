#include "OrvantaKit/watch/MeetingAwareSpeech.hpp"

#include "OrvantaKit/watch/WatchLogLines.hpp"

namespace orvanta {

MeetingAwareSpeech::MeetingAwareSpeech(std::shared_ptr<SpeechOutputting> speechOutput,
                                       std::shared_ptr<SpeechActivitySource> activitySource,
                                       std::shared_ptr<SpeechActivityPolicy> activityPolicy,
                                       LogFunction log, bool enabled)
    : speechOutput_(std::move(speechOutput)), activitySource_(std::move(activitySource)),
      activityPolicy_(std::move(activityPolicy)), log_(std::move(log)), enabled_(enabled) {}

void MeetingAwareSpeech::deliver(const std::string& text) {
    if (!enabled_) {
        act(SpeechActivityPolicy::Decision::speakNow(text), ActivityLog::none);
        return;
    }
    act(activityPolicy_->submit(text, activitySource_->latestSpeechActivity()),
        ActivityLog::record);
}

void MeetingAwareSpeech::releaseHeldIfDue() {
    if (enabled_ && activityPolicy_->hasPendingDescription())
        act(activityPolicy_->evaluate(activitySource_->latestSpeechActivity()),
            ActivityLog::record);
}

void MeetingAwareSpeech::setEnabled(bool enabled) {
    const bool wasEnabled = enabled_;
    enabled_ = enabled;
    if (!wasEnabled || enabled)
        return;
    // Release whatever is held: evaluate once as if the policy were off.
    const SpeechActivityPolicy::Configuration configuration = activityPolicy_->configuration();
    SpeechActivityPolicy::Configuration disabled = configuration;
    disabled.mode = SpeechActivityPolicy::Mode::disabled;
    activityPolicy_->setConfiguration(disabled);
    const SpeechActivityPolicy::Decision decision =
        activityPolicy_->evaluate(activitySource_->latestSpeechActivity());
    activityPolicy_->setConfiguration(configuration);
    act(decision, ActivityLog::record);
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
