#pragma once

#include "Orvanta/app/SettingTargets.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"

#include <optional>
#include <string>

namespace orvanta::app {

// An on/off setting of the application: where it is stored and its default, the status
// menu's item for it when it has one, and how a value reaches the running pipeline.
struct FlagSetting {
    // The status menu's item that switches the setting.
    struct Toggle {
        const char* action;
        const char* title;
        // Said, interrupting, once switched on or off; none: nothing is said.
        const char* spokenWhenOn = nullptr;
        const char* spokenWhenOff = nullptr;
    };
    using Apply = void (*)(const SettingTargets& targets, bool value);

    const char* key;
    bool defaultValue;
    std::optional<Toggle> menu = std::nullopt; // none: not in the menu
    Apply apply = nullptr;                     // none: read each time where it is used

    // The stored flag; the default is stored first when the key holds no flag.
    bool read(SettingsStore& settings) const;
    std::optional<std::string> spokenText(bool newValue) const;
};

} // namespace orvanta::app
