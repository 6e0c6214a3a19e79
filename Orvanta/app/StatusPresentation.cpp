/*
 * Derives the status icon's title and spoken label from the watch state.
 */
#include "Orvanta/app/StatusPresentation.hpp"

#include "OrvantaKit/core/Text.hpp"

namespace orvanta::app {

StatusPresentation StatusPresentation::forState(const WatchCoordinator::State& state,
                                                const std::optional<CaptureTarget>& currentTarget) {
    using Kind = WatchCoordinator::State::Kind;
    switch (state.kind()) {
    case Kind::watching:
        // Watching names the app of the state's own target, made displayable; describing uses the
        // raw app name of the current target, or "meeting" without one.
        return {"OR*", "Orvanta - watching " +
                           (state.target() ? text::displayable(state.target()->appName) : "")};
    case Kind::describing:
        return {"OR...",
                "Orvanta - describing " + (currentTarget ? currentTarget->appName : "meeting")};
    case Kind::idle:
        break;
    }
    return {"OR", "Orvanta - idle"};
}

} // namespace orvanta::app
