#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"

namespace orvanta {

// Never hears anyone speak; stands in where no meeting audio is observed.
class NullSpeechActivitySource : public SpeechActivitySource {
  public:
    explicit NullSpeechActivitySource(ClockFunction clock = ClockFunction(systemNow));

    SpeechActivity latestSpeechActivity() override;
    bool isRunning() const override { return false; }

  private:
    ClockFunction clock_;
};

} // namespace orvanta
