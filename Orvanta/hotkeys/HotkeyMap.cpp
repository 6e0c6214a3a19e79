/*
 * Moves a speech rate to the next or previous entry of an ascending options list, and gives the
 * words to announce for that step.
 */
#include "Orvanta/hotkeys/HotkeyMap.hpp"

namespace orvanta::hotkeys::HotkeyMap {
namespace {
constexpr float tolerance = 0.001f;
}

SteppedRate steppedRate(float current, RateStep step, const std::vector<float>& options) {
    if (options.empty())
        return {current, ""};
    if (step == RateStep::increasing) {
        if (!(current < options.back()))
            return {options.back(), "Fastest."};
        // Example: with options 0.5, 1.0 and 1.5 and a current rate of 1.0005, the result is 1.5.
        // The value 1.0 lies within the tolerance, so it counts as the current option.
        for (float option : options)
            if (option > current + tolerance)
                return {option, "Faster."};
        return {options.back(), "Faster."};
    }
    if (!(current > options.front()))
        return {options.front(), "Slowest."};
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (*it < current - tolerance)
            return {*it, "Slower."};
    return {options.front(), "Slower."};
}

} // namespace orvanta::hotkeys::HotkeyMap
