#include "OrvantaKit/meeting/ForwardingSpeechActivitySource.hpp"

namespace orvanta {

ForwardingSpeechActivitySource::ForwardingSpeechActivitySource(ClockFunction clock)
    : clock_(std::move(clock)) {}

SpeechActivity ForwardingSpeechActivitySource::latestSpeechActivity() {
    // The target is asked outside the lock: it has a lock of its own.
    if (auto current = target())
        return current->latestSpeechActivity();
    return SpeechActivity{.isHumanSpeaking = false, .timestamp = clock_()};
}

bool ForwardingSpeechActivitySource::isRunning() const {
    auto current = target();
    return current && current->isRunning();
}

void ForwardingSpeechActivitySource::setTarget(std::shared_ptr<SpeechActivitySource> target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
}

std::shared_ptr<SpeechActivitySource> ForwardingSpeechActivitySource::target() const {
    std::lock_guard lock(mutex_);
    return target_;
}

} // namespace orvanta
