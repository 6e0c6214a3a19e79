#pragma once

#include "OrvantaKit/core/Clock.hpp"

namespace orvanta {

// Whether a human is speaking in the meeting, and when that was measured.
struct SpeechActivity {
    bool isHumanSpeaking = false;
    Instant timestamp = 0;
    bool operator==(const SpeechActivity&) const = default;
};

class SpeechActivitySource {
  public:
    virtual ~SpeechActivitySource() = default;
    // The most recent state; never blocks for long.
    virtual SpeechActivity latestSpeechActivity() = 0;
    // Whether the source is producing observations.
    virtual bool isRunning() const { return true; }
};

} // namespace orvanta
