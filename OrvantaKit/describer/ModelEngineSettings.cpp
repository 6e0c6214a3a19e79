#include "OrvantaKit/describer/ModelEngineSettings.hpp"

#include "OrvantaKit/describer/EndpointKeyFile.hpp"

#include <stdexcept>

namespace orvanta::ModelEngineSettings {
namespace {

void addEndpoint(SettingsStore& settings, EndpointKeyStoring& keyring,
                 std::map<std::string, std::string>& variables) {
    const auto url = settings.stringValue(endpointURLKey).value_or("");
    variables["ORVANTA_ENDPOINT_URL"] = url;
    variables["ORVANTA_ENDPOINT_MODEL"] = settings.stringValue(endpointModelKey).value_or("");
    variables["ORVANTA_ALLOW_PLAIN_HTTP"] =
        settings.flagStoringDefault(allowPlainHTTPKey, false) ? "1" : "0";
    variables["ORVANTA_FALLBACK_TO_BUILTIN"] =
        settings.flagStoringDefault(fallbackToBuiltinKey, true) ? "1" : "0";

    std::optional<std::string> key;
    if (!url.empty())
        key = keyring.key(url);
    const auto keyFile = settings.stringValue(endpointKeyFileKey);
    if (!key && keyFile && !keyFile->empty()) {
        try {
            key = EndpointKeyFile(*keyFile).key(url);
        } catch (const std::runtime_error& refusal) {
            variables["ORVANTA_ENDPOINT_KEY_ERROR"] = refusal.what();
        }
    }
    if (key)
        variables["ORVANTA_ENDPOINT_KEY"] = *key;
}

} // namespace

std::map<std::string, std::string> environment(SettingsStore& settings,
                                               EndpointKeyStoring& keyring) {
    const std::string engine = settings.stringValue(engineKey).value_or(defaultEngine);
    std::map<std::string, std::string> variables{{"ORVANTA_DESCRIBER_ENGINE", engine}};
    if (auto server = settings.stringValue(llamaServerPathKey); server && !server->empty())
        variables["ORVANTA_LLAMA_SERVER"] = *server;
    if (engine == endpointEngine)
        addEndpoint(settings, keyring, variables);
    return variables;
}

std::map<std::string, std::string> environment(SettingsStore& settings) {
    NullEndpointKeyStore noKeyring;
    return environment(settings, noKeyring);
}

} // namespace orvanta::ModelEngineSettings
