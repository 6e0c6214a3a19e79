/*
 * Decides whether the describe and question commands may start by asking the given checks in turn
 * and returning the first refusal, and words the frozen frame's age before a question.
 */
#include "Orvanta/app/CommandGuard.hpp"

#include <algorithm>
#include <cmath>

namespace orvanta::app {

std::optional<CommandGuard::Refusal> CommandGuard::check(const Checks& checks) {
    if (checks.isPermissionFlowPolling && checks.isPermissionFlowPolling())
        return Refusal{waitingForPermission, SpeechQueueing::enqueue};
    if (!checks.hasCurrentTarget || !checks.hasCurrentTarget())
        return Refusal{noWindowSelected, SpeechQueueing::enqueue};
    // An empty function means stub mode and skips this check; a message refuses with interrupting
    // speech, unlike the two queued refusals above.
    if (checks.modelAvailabilityMessage)
        if (auto message = checks.modelAvailabilityMessage())
            return Refusal{*message, SpeechQueueing::interrupt};
    return std::nullopt;
}

std::optional<std::string> frozenFrameAgeAnnouncement(double ageWhenFrozen,
                                                      double ageWhenSpeaking) {
    // Written as a negation so a NaN age also gives none; exactly 3 seconds gives none.
    if (!(ageWhenFrozen > 3))
        return std::nullopt;
    const auto seconds = static_cast<long long>(std::round(std::max(0.0, ageWhenSpeaking)));
    return "Frozen frame is " + std::to_string(seconds) + " seconds old.";
}

} // namespace orvanta::app
