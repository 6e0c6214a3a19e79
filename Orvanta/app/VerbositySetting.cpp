/*
 * Reads and writes the verbosity level as its raw name under the setting's key, and stores the
 * default when the key is missing or holds an unknown name.
 */
#include "Orvanta/app/VerbositySetting.hpp"

namespace orvanta::app {

VerbosityLevel VerbositySetting::read(SettingsStore& settings) const {
    if (auto stored = settings.stringValue(key))
        if (auto level = verbosityLevelFromRaw(*stored))
            return *level;
    store(settings, defaultValue);
    return defaultValue;
}

void VerbositySetting::store(SettingsStore& settings, VerbosityLevel value) const {
    settings.setString(key, rawValue(value));
}

} // namespace orvanta::app
