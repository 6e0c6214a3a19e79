#pragma once

#include "Orvanta/app/SettingTargets.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/VerbosityLevel.hpp"

namespace orvanta::app {

// The verbosity of automatic descriptions, stored as the level's name.
struct VerbositySetting {
    using Apply = void (*)(const SettingTargets& targets, VerbosityLevel value);

    const char* key;
    VerbosityLevel defaultValue;
    Apply apply;

    // The stored level; the default's name is stored first when the key holds no known
    // name.
    VerbosityLevel read(SettingsStore& settings) const;
    void store(SettingsStore& settings, VerbosityLevel value) const;
};

} // namespace orvanta::app
