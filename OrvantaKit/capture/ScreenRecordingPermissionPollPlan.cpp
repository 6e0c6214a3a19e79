#include "OrvantaKit/capture/ScreenRecordingPermissionPollPlan.hpp"

#include <algorithm>

namespace orvanta {

ScreenRecordingPermissionPollPlan::Status
ScreenRecordingPermissionPollPlan::status(Instant now, bool permissionGranted) const {
    if (permissionGranted)
        return Granted{};
    if (now < deadline())
        return Waiting{std::min(now + interval, deadline())};
    return TimedOut{};
}

ScreenRecordingPermissionPollPlan::FlowAction
ScreenRecordingPermissionPollPlan::flowAction(const Status& status) {
    if (auto waiting = std::get_if<Waiting>(&status))
        return ContinuePolling{waiting->nextPollAt};
    if (std::holds_alternative<Granted>(status))
        return SurfaceRestartPrompt{};
    return StopPolling{};
}

bool ScreenRecordingPermissionPollPlan::shouldSpeakToggleAdvice(Instant now, bool permissionGranted,
                                                                bool hasSpokenToggleAdvice) const {
    return !permissionGranted && !hasSpokenToggleAdvice && now >= toggleAdviceAt() &&
           now < deadline();
}

} // namespace orvanta
