#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/core/SpeechPlaybackObserving.hpp"
#include "OrvantaKit/meeting/SpeechActivityPolicy.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Speaks automatic descriptions, when enabled through the speech-activity policy: held
// while people in the meeting talk, spoken or ducked once they pause. A held description
// waits for Orvanta itself to be silent too, so it never cuts off what the user asked for.
// Used from one thread at a time.
class MeetingAwareSpeech {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    MeetingAwareSpeech(std::shared_ptr<SpeechOutputting> speechOutput,
                       std::shared_ptr<SpeechActivitySource> activitySource,
                       std::shared_ptr<SpeechActivityPolicy> activityPolicy, LogFunction log,
                       bool enabled,
                       std::shared_ptr<SpeechPlaybackObserving> playbackObserver = nullptr);

    // Speaks an automatic description of `frame` now, or submits it to the policy when
    // enabled.
    void deliver(const std::string& text, const CapturedFrame& frame);
    // Speaks a held description once the policy lets it go and nothing else is playing.
    void releaseHeldIfDue();
    // Switching off releases a held description as soon as Orvanta is silent.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // The picture a held description describes; none when nothing is held.
    std::optional<CapturedFrame> heldFrame() const;
    // Drops a held description unspoken.
    void dropHeld();

  private:
    // Whether a decision's release or hold goes into the log.
    enum class ActivityLog { record, none };
    void act(const SpeechActivityPolicy::Decision& decision, ActivityLog activityLog);
    // Evaluates the held description as if the policy were off: it goes out now.
    void releaseUnconditionally();
    bool isSpeaking() const;

    std::shared_ptr<SpeechOutputting> speechOutput_;
    std::shared_ptr<SpeechActivitySource> activitySource_;
    std::shared_ptr<SpeechActivityPolicy> activityPolicy_;
    LogFunction log_;
    bool enabled_;
    std::shared_ptr<SpeechPlaybackObserving> playbackObserver_;
    std::optional<CapturedFrame> heldFrame_;
};

} // namespace orvanta
