#pragma once

namespace orvanta {
class SpeechOutputting;
class WatchCoordinator;
} // namespace orvanta

namespace orvanta::app {

// What the application's settings are handed to while Orvanta runs.
struct SettingTargets {
    WatchCoordinator& coordinator;
    SpeechOutputting& speechOutput;
};

} // namespace orvanta::app
