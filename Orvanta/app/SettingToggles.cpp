#include "Orvanta/app/SettingToggles.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvanta::app {

bool SettingToggle::read(SettingsStore& settings) const {
    if (auto stored = settings.boolValue(key))
        return *stored;
    settings.setBool(key, defaultValue);
    return defaultValue;
}

std::optional<std::string> SettingToggle::spokenText(bool newValue) const {
    return newValue ? spokenWhenOn : spokenWhenOff;
}

namespace toggles {

const std::vector<SettingToggle>& all() {
    static const std::vector<SettingToggle> table = {
        {playDescribeCommandSound, "Play Sound on Describe Command",
         "orvanta.playDescribeCommandSound", true, std::nullopt, std::nullopt},
        {autoDescribe, "Auto-Describe on Slide Change", "orvanta.autoDescribeOnChange", false,
         std::nullopt, std::nullopt},
        {describeChangesOnly, "Describe Only What Changed", "orvanta.describeChangesOnly", true,
         std::nullopt, std::nullopt},
        {focusSharedContent, "Focus on Shared Content", "orvanta.focusSharedContent", true,
         "Focusing on shared content.", "Describing the whole window."},
        {automaticallySaveTranscript, "Save Transcript Automatically",
         "orvanta.automaticallySaveTranscript", false, std::nullopt, std::nullopt},
        {meetingAwareSpeech, "Pause Auto-Descriptions While Meeting Speech Is Active",
         "orvanta.meetingAwareSpeech", false, std::nullopt, std::nullopt},
        {panLeft, "Descriptions in Left Ear", "orvanta.panLeft", true, std::nullopt, std::nullopt},
        {useOCRGrounding, "Use OCR Grounding", "orvanta.useOCRGrounding", true, std::nullopt,
         std::nullopt},
    };
    return table;
}

const SettingToggle& named(const std::string& action) {
    const auto& table = all();
    auto found = std::find_if(table.begin(), table.end(),
                              [&](const SettingToggle& toggle) { return toggle.action == action; });
    if (found == table.end())
        throw std::out_of_range("no setting toggle " + action);
    return *found;
}

} // namespace toggles
} // namespace orvanta::app
