/*
 * Reads a flag through the settings store and words what is said once its menu item switches it.
 */
#include "Orvanta/app/FlagSetting.hpp"

namespace orvanta::app {

bool FlagSetting::read(SettingsStore& settings) const {
    return settings.flagStoringDefault(key, defaultValue);
}

std::optional<std::string> FlagSetting::spokenText(bool newValue) const {
    const char* text = !menu ? nullptr : newValue ? menu->spokenWhenOn : menu->spokenWhenOff;
    if (!text)
        return std::nullopt;
    return text;
}

std::string FlagSetting::announcement(bool newValue) const {
    if (!menu)
        return {};
    if (const char* text = newValue ? menu->announcedWhenOn : menu->announcedWhenOff)
        return text;
    // Without its own announcement text the title is used, as in "<title> on"; a setting with no
    // menu item gives an empty string.
    return std::string(menu->title) + (newValue ? " on" : " off");
}

} // namespace orvanta::app
