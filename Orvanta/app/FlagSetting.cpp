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

} // namespace orvanta::app
