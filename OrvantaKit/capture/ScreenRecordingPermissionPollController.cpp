#include "OrvantaKit/capture/ScreenRecordingPermissionPollController.hpp"

namespace orvanta {

ScreenRecordingPermissionPollAttempt ScreenRecordingPermissionPollController::evaluate() {
    Instant now = now_();
    bool granted = probe_();
    bool speakAdvice = plan_.shouldSpeakToggleAdvice(now, granted, hasSpokenToggleAdvice_);
    if (speakAdvice)
        hasSpokenToggleAdvice_ = true;
    return {plan_.status(now, granted), speakAdvice};
}

} // namespace orvanta
