#include "OrvantaKit/describer/ModelEngineSettings.hpp"

namespace orvanta::ModelEngineSettings {

std::map<std::string, std::string> environment(SettingsStore& settings) {
    auto engine = settings.stringValue(engineKey);
    if (!engine) {
        engine = defaultEngine;
        settings.setString(engineKey, *engine);
    }
    std::map<std::string, std::string> variables{{"ORVANTA_DESCRIBER_ENGINE", *engine}};
    if (auto server = settings.stringValue(llamaServerPathKey); server && !server->empty())
        variables["ORVANTA_LLAMA_SERVER"] = *server;
    return variables;
}

} // namespace orvanta::ModelEngineSettings
