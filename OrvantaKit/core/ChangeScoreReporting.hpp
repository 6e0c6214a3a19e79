#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"

#include <optional>

namespace orvanta {

class ChangeScoreReporting {
  public:
    virtual ~ChangeScoreReporting() = default;

    // A difference score in [0, 1]; absent when there is no previous frame.
    virtual std::optional<double> diffScore(const std::optional<CapturedFrame>& previous,
                                            const CapturedFrame& current) const = 0;
};

} // namespace orvanta
