#pragma once

#include "OrvantaKit/core/SpeechOutputting.hpp"

#include <functional>
#include <optional>
#include <string>

namespace orvanta::app {

// What the describe and question commands check before they start, in this order: the
// permission flow is not waiting, a window is watched, the models can answer.
namespace CommandGuard {

struct Refusal {
    std::string text;
    SpeechQueueing queueing = SpeechQueueing::enqueue;
    bool operator==(const Refusal&) const = default;
};

struct Checks {
    std::function<bool()> isPermissionFlowPolling;
    std::function<bool()> hasCurrentTarget;
    // Absent in stub mode; otherwise none when the models are usable.
    std::function<std::optional<std::string>()> modelAvailabilityMessage;
};

inline constexpr const char* waitingForPermission =
    "Still waiting for screen recording permission.";
inline constexpr const char* noWindowSelected =
    "No window selected. Choose a window from the Orvanta menu.";

// The first check that fails, with what to say; none when the command may run.
// Later checks are not asked once one has failed.
std::optional<Refusal> check(const Checks& checks);

} // namespace CommandGuard

// Said before a question when the frozen frame is older than 3 seconds: "Frozen frame
// is N seconds old." with N the age at the moment of speaking, rounded half away from
// zero, never negative.
std::optional<std::string> frozenFrameAgeAnnouncement(double ageWhenFrozen, double ageWhenSpeaking);

} // namespace orvanta::app
