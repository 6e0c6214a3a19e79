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
    // The target being captured as the last start learnt it, where that differs from the
    // target asked for (the desktop picked the window in its own dialog); else nothing.
    virtual std::optional<CaptureTarget> startedTarget() const { return std::nullopt; }
};

} // namespace orvanta
