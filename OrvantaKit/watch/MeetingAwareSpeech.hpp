#pragma once

#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/meeting/SpeechActivityPolicy.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"

#include <functional>
#include <memory>
#include <string>

namespace orvanta {

// Speaks automatic descriptions, when enabled through the speech-activity policy: held
// while people in the meeting talk, spoken or ducked once they pause. Used from one
// thread at a time.
class MeetingAwareSpeech {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    MeetingAwareSpeech(std::shared_ptr<SpeechOutputting> speechOutput,
                       std::shared_ptr<SpeechActivitySource> activitySource,
                       std::shared_ptr<SpeechActivityPolicy> activityPolicy, LogFunction log,
                       bool enabled);

    // Speaks an automatic description now, or submits it to the policy when enabled.
    void deliver(const std::string& text);
    // Speaks a held description once the policy lets it go.
    void releaseHeldIfDue();
    // Switching off releases a held description at once.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    // Drops a held description unspoken.
    void dropHeld() { activityPolicy_->reset(); }

  private:
    // Whether a decision's release or hold goes into the log.
    enum class ActivityLog { record, none };
    void act(const SpeechActivityPolicy::Decision& decision, ActivityLog activityLog);

    std::shared_ptr<SpeechOutputting> speechOutput_;
    std::shared_ptr<SpeechActivitySource> activitySource_;
    std::shared_ptr<SpeechActivityPolicy> activityPolicy_;
    LogFunction log_;
    bool enabled_;
};

} // namespace orvanta
