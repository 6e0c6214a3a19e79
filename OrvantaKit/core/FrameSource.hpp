#pragma once

#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/core/CapturedFrame.hpp"

#include <optional>
#include <vector>

namespace orvanta {

// Lists windows and captures one of them. Failures throw OrvantaError::captureUnavailable.
class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // Windows that can be watched, in the order the menu shows them. Blocking.
    virtual std::vector<CaptureTarget> availableTargets() = 0;
    // Begins capturing `target`, replacing any capture in progress. Blocking.
    virtual void start(const CaptureTarget& target) = 0;
    // The newest frame, or nothing before the first frame and after stop().
    // Cheap; never calls back into its caller.
    virtual std::optional<CapturedFrame> latestFrame() = 0;
    // Ends the capture and clears the latest frame; harmless when idle.
    virtual void stop() = 0;
};

} // namespace orvanta
