#pragma once

#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include <optional>
#include <string>

namespace orvanta::app {

// The short title of the status icon ("OR", "OR*", "OR...") and the label a screen
// reader speaks for it, which is also its tool tip and the main window's status line.
struct StatusPresentation {
    std::string title;
    std::string accessibilityLabel;

    static StatusPresentation forState(const WatchCoordinator::State& state,
                                       const std::optional<CaptureTarget>& currentTarget);
    bool operator==(const StatusPresentation&) const = default;
};

} // namespace orvanta::app
