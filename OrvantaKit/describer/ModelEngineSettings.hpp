#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"

#include <map>
#include <string>

namespace orvanta::ModelEngineSettings {

inline constexpr const char* engineKey = "orvanta.describer.engine";
inline constexpr const char* llamaServerPathKey = "orvanta.describer.llamaServerPath";
inline constexpr const char* defaultEngine = "auto";

// The daemon's environment for the engine choice: ORVANTA_DESCRIBER_ENGINE (written back
// as "auto" when the setting is absent) and ORVANTA_LLAMA_SERVER when a path is set.
std::map<std::string, std::string> environment(SettingsStore& settings);

} // namespace orvanta::ModelEngineSettings
