#pragma once

namespace orvanta {

// Whether the application speaks its ready message: only when no provisioning is
// needed and it has not been spoken this launch.
constexpr bool shouldSpeakReadySpeech(bool provisioningNeeded, bool alreadySpokenThisLaunch) {
    return !provisioningNeeded && !alreadySpokenThisLaunch;
}

} // namespace orvanta
