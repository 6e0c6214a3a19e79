#pragma once

#include "OrvantaKit/describer/FrozenFrame.hpp"

#include <optional>

namespace orvanta {

// The most recent captured frame and the frame frozen for questions. Not synchronised:
// its owner calls it under the owner's lock.
class FrozenFrameStore {
  public:
    void capture(const CapturedFrame& frame) { mostRecentFrame_ = frame; }
    // The frozen frame; freezes the most recent frame when none is frozen yet.
    std::optional<FrozenFrame> freeze();
    const std::optional<FrozenFrame>& frozenFrame() const { return retainedFrozenFrame_; }
    // Clears the frozen frame; the most recent frame stays.
    void release() { retainedFrozenFrame_.reset(); }

    const std::optional<CapturedFrame>& mostRecentFrame() const { return mostRecentFrame_; }

  private:
    std::optional<CapturedFrame> mostRecentFrame_;
    std::optional<FrozenFrame> retainedFrozenFrame_;
};

} // namespace orvanta
