#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"

#include <optional>

namespace orvanta {

class ChangeDetecting {
  public:
    virtual ~ChangeDetecting() = default;

    // True when `current` differs enough from `previous`; an absent previous frame
    // counts as a change. No side effects; safe under the caller's lock.
    virtual bool isSignificantChange(const std::optional<CapturedFrame>& previous,
                                     const CapturedFrame& current) const = 0;
};

} // namespace orvanta
