#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvanta::app {

// The status menu's on/off settings, in menu order: what each is called, where it is
// stored, its default and what is said when it changes.
struct SettingToggle {
    std::string action;
    std::string title;
    std::string key;
    bool defaultValue = false;
    std::optional<std::string> spokenWhenOn;
    std::optional<std::string> spokenWhenOff;

    // The stored flag; the default is written back when the key holds no flag.
    bool read(SettingsStore& settings) const;
    std::optional<std::string> spokenText(bool newValue) const;
};

namespace toggles {
inline constexpr const char* playDescribeCommandSound = "togglePlayDescribeCommandSound";
inline constexpr const char* autoDescribe = "toggleAutoDescribe";
inline constexpr const char* describeChangesOnly = "toggleDescribeChangesOnly";
inline constexpr const char* focusSharedContent = "toggleFocusSharedContent";
inline constexpr const char* automaticallySaveTranscript = "toggleAutomaticallySaveTranscript";
inline constexpr const char* meetingAwareSpeech = "toggleMeetingAwareSpeech";
inline constexpr const char* panLeft = "togglePanLeft";
inline constexpr const char* useOCRGrounding = "toggleUseOCRGrounding";

// The on/off items of the status menu, in their order there.
const std::vector<SettingToggle>& all();
const SettingToggle& named(const std::string& action);
} // namespace toggles

} // namespace orvanta::app
