#include "OrvantaKit/meeting/SpeechActivityPolicy.hpp"

#include <algorithm>

namespace orvanta {

SpeechActivityPolicy::Configuration::Configuration(Mode mode, double gapDebounce,
                                                   double maximumHold, double duckedVolume)
    : mode(mode), gapDebounce(std::max(gapDebounce, 0.0)), maximumHold(std::max(maximumHold, 0.0)),
      duckedVolume(std::clamp(duckedVolume, 0.0, 1.0)) {}

SpeechActivityPolicy::SpeechActivityPolicy(Configuration configuration, ClockFunction clock)
    : configuration_(configuration), clock_(clock ? std::move(clock) : ClockFunction(systemNow)) {}

SpeechActivityPolicy::Decision SpeechActivityPolicy::submit(const std::string& text,
                                                            const SpeechActivity& activity) {
    Instant now = clock_();
    switch (configuration_.mode) {
    case Mode::hold:
        observe(activity, now);
        if (!humanIsSpeaking_ && !pending_)
            return Decision::speakNow(text); // a fresh text in silence needs no debounce
        if (pending_)
            pending_->text = text; // only the newest text survives; the hold time keeps counting
        else
            pending_ = PendingDescription{text, now};
        return holdDecision(now);
    case Mode::duck:
        pending_.reset();
        gapStartedAt_.reset();
        return Decision::duck(text, configuration_.duckedVolume);
    case Mode::disabled:
        pending_.reset();
        gapStartedAt_.reset();
        return Decision::speakNow(text);
    }
    return Decision::noAction();
}

SpeechActivityPolicy::Decision SpeechActivityPolicy::submit(const std::string& text,
                                                            SpeechActivitySource& source) {
    return submit(text, source.latestSpeechActivity());
}

SpeechActivityPolicy::Decision SpeechActivityPolicy::evaluate(const SpeechActivity& activity) {
    Instant now = clock_();
    switch (configuration_.mode) {
    case Mode::hold:
        observe(activity, now);
        return holdDecision(now);
    case Mode::duck:
        if (!pending_)
            return Decision::noAction();
        {
            std::string text = std::move(pending_->text);
            pending_.reset();
            gapStartedAt_.reset();
            return Decision::duck(std::move(text), configuration_.duckedVolume);
        }
    case Mode::disabled:
        if (!pending_)
            return Decision::noAction();
        return releasePending();
    }
    return Decision::noAction();
}

SpeechActivityPolicy::Decision SpeechActivityPolicy::evaluate(SpeechActivitySource& source) {
    return evaluate(source.latestSpeechActivity());
}

void SpeechActivityPolicy::reset() {
    pending_.reset();
    humanIsSpeaking_ = false;
    gapStartedAt_.reset();
}

void SpeechActivityPolicy::observe(const SpeechActivity& activity, Instant now) {
    if (activity.isHumanSpeaking) {
        humanIsSpeaking_ = true;
        gapStartedAt_.reset();
        return;
    }
    // The silence starts at the first silent observation.
    if (humanIsSpeaking_ || !gapStartedAt_)
        gapStartedAt_ = now;
    humanIsSpeaking_ = false;
}

SpeechActivityPolicy::Decision SpeechActivityPolicy::holdDecision(Instant now) {
    // Instants are doubles, so a difference that is exactly the limit on the clock
    // (2.4 - 2.0) can come out a hair short of it; a nanosecond of slack keeps it a release.
    constexpr double slackSeconds = 1e-9;
    if (!pending_)
        return Decision::noAction();
    if (now - pending_->heldAt + slackSeconds >= configuration_.maximumHold)
        return releasePending();
    if (humanIsSpeaking_ || !gapStartedAt_)
        return Decision::hold();
    if (now - *gapStartedAt_ + slackSeconds < configuration_.gapDebounce)
        return Decision::hold();
    return releasePending();
}

SpeechActivityPolicy::Decision SpeechActivityPolicy::releasePending() {
    std::string text = std::move(pending_->text);
    pending_.reset();
    gapStartedAt_.reset();
    return Decision::speakNow(std::move(text));
}

} // namespace orvanta
