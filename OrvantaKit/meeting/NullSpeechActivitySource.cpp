#include "OrvantaKit/meeting/NullSpeechActivitySource.hpp"

namespace orvanta {

NullSpeechActivitySource::NullSpeechActivitySource(ClockFunction clock)
    : clock_(clock ? std::move(clock) : ClockFunction(systemNow)) {}

SpeechActivity NullSpeechActivitySource::latestSpeechActivity() {
    return SpeechActivity{.isHumanSpeaking = false, .timestamp = clock_()};
}

} // namespace orvanta
