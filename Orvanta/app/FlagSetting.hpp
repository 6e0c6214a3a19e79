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
        // What the screen reader is asked to say once switched, when the action has a
        // sentence of its own elsewhere (a hot key); none: "<title> on" or "<title> off".
        const char* announcedWhenOn = nullptr;
        const char* announcedWhenOff = nullptr;
    };
    using Apply = void (*)(const SettingTargets& targets, bool value);

    const char* key;
    bool defaultValue;
    std::optional<Toggle> menu = std::nullopt; // none: not in the menu
    Apply apply = nullptr;                     // none: read each time where it is used

    // The stored flag; the default is stored first when the key holds no flag.
    bool read(SettingsStore& settings) const;
    std::optional<std::string> spokenText(bool newValue) const;
    // What the screen reader says once the menu item switched it to `newValue`.
    std::string announcement(bool newValue) const;
};

} // namespace orvanta::app
