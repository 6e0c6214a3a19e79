#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"
#include "OrvantaKit/core/Clock.hpp"

namespace orvanta {

// A frame held still for questions, with the time it was captured.
struct FrozenFrame {
    CapturedFrame frame;
    Instant capturedAt = 0;

    explicit FrozenFrame(CapturedFrame frame) : frame(std::move(frame)) {
        capturedAt = this->frame.timestamp;
    }

    // Seconds since the capture; never negative.
    double age(Instant at) const { return at > capturedAt ? at - capturedAt : 0.0; }
};

} // namespace orvanta
