#include "OrvantaKit/meeting/StubSpeechActivitySource.hpp"

namespace orvanta {

StubSpeechActivitySource::StubSpeechActivitySource(bool isHumanSpeaking, Instant timestamp)
    : activity_{isHumanSpeaking, timestamp} {}

SpeechActivity StubSpeechActivitySource::latestSpeechActivity() {
    std::lock_guard lock(mutex_);
    return activity_;
}

void StubSpeechActivitySource::setActivity(bool isHumanSpeaking, Instant timestamp) {
    std::lock_guard lock(mutex_);
    activity_ = SpeechActivity{isHumanSpeaking, timestamp};
}

} // namespace orvanta
