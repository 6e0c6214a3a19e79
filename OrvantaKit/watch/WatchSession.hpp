#pragma once

#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/SceneDescription.hpp"
#include "OrvantaKit/watch/WatchState.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// The watch that the coordinator's parts share on its queue: the window, the session
// number, and who is told about it.
struct WatchSession {
    using StateCallback = std::function<void(const WatchState&)>;
    using TranscriptCallback = std::function<void(const SceneDescription&, Instant)>;
    using ErrorCallback = std::function<void(const std::string&)>;

    // Advances on every start, stop and closure; work begun under an older number is dropped.
    std::uint64_t id = 0;
    std::optional<CaptureTarget> target;
    StateCallback onStateChange;
    TranscriptCallback onTranscriptEntry;
    ErrorCallback onError;

    bool isCurrent(std::uint64_t sessionID) const { return sessionID == id && target; }
    void announce(const WatchState& state) const {
        if (onStateChange)
            onStateChange(state);
    }
};

} // namespace orvanta
