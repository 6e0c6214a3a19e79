/*
 * Filters the appsettings flag table to the settings that carry a menu entry, keeping the table's
 * order, and matches an item by its action text.
 */
#include "Orvanta/app/SettingToggles.hpp"

#include <stdexcept>

namespace orvanta::app::toggles {

std::vector<const FlagSetting*> all() {
    std::vector<const FlagSetting*> toggles;
    for (const FlagSetting* setting : appsettings::flags)
        if (setting->menu)
            toggles.push_back(setting);
    return toggles;
}

const FlagSetting* find(const std::string& action) {
    for (const FlagSetting* setting : appsettings::flags)
        if (setting->menu && setting->menu->action == action)
            return setting;
    return nullptr;
}

const FlagSetting& named(const std::string& action) {
    if (const FlagSetting* setting = find(action))
        return *setting;
    // Unlike find, an unknown action is an error here rather than a null result.
    throw std::out_of_range("no setting toggle " + action);
}

} // namespace orvanta::app::toggles
