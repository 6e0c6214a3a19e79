#pragma once

#include "OrvantaKit/core/Rect.hpp"

namespace orvanta {

// How one window is captured: sized for reading slides, not for video.
struct StreamConfiguration {
    int width = 1;
    int height = 1;
    double minimumFrameIntervalSeconds = 1.0;
    int queueDepth = 2;
    bool preservesAspectRatio = true;
    bool capturesAudio = false;
    bool showsCursor = false;

    bool operator==(const StreamConfiguration&) const = default;
};

// Never wider than 1920 pixels, never enlarged, aspect kept, at least 1 × 1.
StreamConfiguration makeStreamConfiguration(Size windowFrame);

} // namespace orvanta
