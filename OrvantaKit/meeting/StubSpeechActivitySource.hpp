#pragma once

#include "OrvantaKit/meeting/SpeechActivitySource.hpp"

#include <mutex>

namespace orvanta {

// Reports whatever activity it was last given.
class StubSpeechActivitySource : public SpeechActivitySource {
  public:
    StubSpeechActivitySource(bool isHumanSpeaking, Instant timestamp);

    SpeechActivity latestSpeechActivity() override;
    void setActivity(bool isHumanSpeaking, Instant timestamp);

  private:
    std::mutex mutex_;
    SpeechActivity activity_;
};

} // namespace orvanta
