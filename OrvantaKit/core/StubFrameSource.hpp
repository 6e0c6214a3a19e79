#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/FrameSource.hpp"

#include <mutex>
#include <optional>

namespace orvanta {

// One fixed window with one fixed picture: 320 × 180, a uniform blue.
class StubFrameSource : public FrameSource {
  public:
    static constexpr int frameWidth = 320;
    static constexpr int frameHeight = 180;

    explicit StubFrameSource(ClockFunction clock = ClockFunction(systemNow));

    std::vector<CaptureTarget> availableTargets() override;
    // Accepts any target; the picture is stamped with the current time.
    void start(const CaptureTarget& target) override;
    std::optional<CapturedFrame> latestFrame() override;
    void stop() override;

  private:
    ClockFunction clock_;
    std::mutex mutex_;
    std::optional<CaptureTarget> currentTarget_;
    std::optional<CapturedFrame> currentFrame_;
};

} // namespace orvanta
