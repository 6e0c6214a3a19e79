#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/describer/EndpointKeyStoring.hpp"

#include <map>
#include <string>

namespace orvanta::ModelEngineSettings {

inline constexpr const char* engineKey = "orvanta.describer.engine";
inline constexpr const char* llamaServerPathKey = "orvanta.describer.llamaServerPath";
inline constexpr const char* endpointURLKey = "orvanta.describer.endpointURL";
inline constexpr const char* endpointModelKey = "orvanta.describer.endpointModel";
inline constexpr const char* endpointKeyFileKey = "orvanta.describer.endpointKeyFile";
inline constexpr const char* allowPlainHTTPKey = "orvanta.describer.allowPlainHTTP";
inline constexpr const char* fallbackToBuiltinKey = "orvanta.describer.fallbackToBuiltin";
inline constexpr const char* defaultEngine = "auto";
inline constexpr const char* endpointEngine = "endpoint";

// The daemon's environment for the engine choice: ORVANTA_DESCRIBER_ENGINE ("auto" when
// the setting is absent) and ORVANTA_LLAMA_SERVER when a path is set. Under the
// "endpoint" engine also the server's address and model, the two flags (their defaults
// stored when absent, so the file shows what the endpoint is allowed) and the API key:
// from `keyring` when it has one for the address, else from the key file setting. A key
// file that cannot be used is passed on as ORVANTA_ENDPOINT_KEY_ERROR, so every
// description says why.
std::map<std::string, std::string> environment(SettingsStore& settings,
                                               EndpointKeyStoring& keyring);
std::map<std::string, std::string> environment(SettingsStore& settings);

} // namespace orvanta::ModelEngineSettings
