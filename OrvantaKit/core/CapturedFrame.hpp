#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/Image.hpp"

namespace orvanta {

// One captured picture of the watched window.
struct CapturedFrame {
    Image image;
    Instant timestamp = 0;
};

} // namespace orvanta
