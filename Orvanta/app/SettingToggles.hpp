#pragma once

#include "Orvanta/app/AppSettings.hpp"

#include <string>
#include <vector>

// The status menu's on/off items: the settings of the table that have one.
namespace orvanta::app::toggles {

inline constexpr const char* playDescribeCommandSound =
    appsettings::playDescribeCommandSound.menu->action;
inline constexpr const char* autoDescribe = appsettings::autoDescribeOnChange.menu->action;
inline constexpr const char* describeChangesOnly = appsettings::describeChangesOnly.menu->action;
inline constexpr const char* focusSharedContent = appsettings::focusSharedContent.menu->action;
inline constexpr const char* automaticallySaveTranscript =
    appsettings::automaticallySaveTranscript.menu->action;
inline constexpr const char* meetingAwareSpeech = appsettings::meetingAwareSpeech.menu->action;
inline constexpr const char* panLeft = appsettings::panLeft.menu->action;
inline constexpr const char* useOCRGrounding = appsettings::useOCRGrounding.menu->action;

// The settings with a menu item, in the menu's order.
std::vector<const FlagSetting*> all();
// The setting the item `action` switches; none when no item has that action.
const FlagSetting* find(const std::string& action);
const FlagSetting& named(const std::string& action);

} // namespace orvanta::app::toggles
