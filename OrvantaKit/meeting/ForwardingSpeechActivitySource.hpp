#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"

#include <memory>
#include <mutex>

namespace orvanta {

// Passes every question on to a target that can be replaced at any time, so a
// consumer built once with this source follows whichever source is current. Without a
// target nobody speaks.
class ForwardingSpeechActivitySource : public SpeechActivitySource {
  public:
    explicit ForwardingSpeechActivitySource(ClockFunction clock = ClockFunction(systemNow));

    SpeechActivity latestSpeechActivity() override;
    bool isRunning() const override;

    void setTarget(std::shared_ptr<SpeechActivitySource> target);
    std::shared_ptr<SpeechActivitySource> target() const;

  private:
    ClockFunction clock_;
    mutable std::mutex mutex_;
    std::shared_ptr<SpeechActivitySource> target_;
};

} // namespace orvanta
