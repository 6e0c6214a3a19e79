#pragma once

#include "OrvantaKit/core/Clock.hpp"

#include <variant>

namespace orvanta {

// When to poll for the permission, when to give the "toggle it off and on" advice,
// and when to give up.
struct ScreenRecordingPermissionPollPlan {
    static constexpr const char* waitingMenuTitle =
        "Waiting for permission \u2014 if already enabled, toggle it off and on";
    static constexpr const char* togglePermissionAdvice =
        "If Orvanta already shows as enabled in the list, turn it off and on again.";

    struct Waiting {
        Instant nextPollAt;
        bool operator==(const Waiting&) const = default;
    };
    struct Granted {
        bool operator==(const Granted&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    using Status = std::variant<Waiting, Granted, TimedOut>;

    struct ContinuePolling {
        Instant nextPollAt;
        bool operator==(const ContinuePolling&) const = default;
    };
    struct SurfaceRestartPrompt {
        bool operator==(const SurfaceRestartPrompt&) const = default;
    };
    struct StopPolling {
        bool operator==(const StopPolling&) const = default;
    };
    using FlowAction = std::variant<ContinuePolling, SurfaceRestartPrompt, StopPolling>;

    Instant startedAt = 0;
    double interval = 4;
    double toggleAdviceDelay = 15;
    double timeout = 300;

    Instant deadline() const { return startedAt + timeout; }
    Instant toggleAdviceAt() const { return startedAt + toggleAdviceDelay; }

    Status status(Instant now, bool permissionGranted) const;
    static FlowAction flowAction(const Status& status);
    bool shouldSpeakToggleAdvice(Instant now, bool permissionGranted,
                                 bool hasSpokenToggleAdvice) const;
    static bool shouldShowWaitingState(bool permissionGranted, bool isPolling) {
        return isPolling && !permissionGranted;
    }

    bool operator==(const ScreenRecordingPermissionPollPlan&) const = default;
};

// One poll's outcome.
struct ScreenRecordingPermissionPollAttempt {
    ScreenRecordingPermissionPollPlan::Status status;
    bool shouldSpeakToggleAdvice = false;
    bool operator==(const ScreenRecordingPermissionPollAttempt&) const = default;
};

} // namespace orvanta
