#pragma once

#include <string>
#include <vector>

namespace orvanta::hotkeys {

enum class RateStep { increasing, decreasing };

struct SteppedRate {
    float rate;
    std::string announcement; // "Faster.", "Fastest.", "Slower.", "Slowest." or empty

    bool operator==(const SteppedRate&) const = default;
};

namespace HotkeyMap {

// The next speech rate for the rate keys: always one of `options` (ascending), even
// from a stored value between them.
SteppedRate steppedRate(float current, RateStep step, const std::vector<float>& options);

} // namespace HotkeyMap
} // namespace orvanta::hotkeys
