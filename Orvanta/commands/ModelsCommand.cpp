#include "Orvanta/commands/Commands.hpp"

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/describer/DaemonDescriberConfig.hpp"
#include "OrvantaKit/describer/DaemonModelClient.hpp"
#include "OrvantaKit/describer/ModelEngineSettings.hpp"
#include "OrvantaKit/describer/ModelProvisioner.hpp"
#include "OrvantaKit/describer/ModelProvisioningError.hpp"

#include <iostream>
#include <mutex>

namespace orvanta::app {
namespace {

const char* modelsUsage = "Usage: orvanta models status|download [--speak]\n";

// `status` only looks; `download` runs the whole provisioning, printing what it would say.
int printStatus(DaemonModelClient& client, const std::filesystem::path& cache) {
    try {
        ModelStatus status = client.modelsStatus(cache);
        for (const auto& [name, entry] : status.models)
            std::cout << name << " " << entry.repoID << " "
                      << (entry.complete ? "complete" : "incomplete") << "\n";
        std::cout << (status.complete ? "Description models are ready."
                                      : "Description models are incomplete. Run: orvanta models "
                                        "download")
                  << std::endl;
        return status.complete ? 0 : 1;
    } catch (const std::exception& error) {
        std::cout << ModelProvisioningError::spokenExplanation(error.what()) << std::endl;
        std::cerr << "orvanta: " << error.what() << "\n";
        return 1;
    }
}

} // namespace

int runModelsCommand(const Arguments& arguments) {
    std::string action;
    bool speak = false;
    for (const auto& argument : arguments) {
        if (argument == "--speak")
            speak = true;
        else if (action.empty() && (argument == "status" || argument == "download"))
            action = argument;
        else {
            std::cerr << modelsUsage;
            return 2;
        }
    }
    if (action.empty()) {
        std::cerr << modelsUsage;
        return 2;
    }
    if (speak)
        std::cerr << "orvanta: speaking is not available in this build yet; the announcements "
                     "are printed\n";

    auto settings = SettingsStore::standard();
    auto config = DaemonDescriberConfig::make(std::nullopt, std::nullopt, std::nullopt, settings,
                                              DaemonPathResolver::installBundleDirectory());
    auto client =
        std::make_shared<DaemonModelClient>(config, ModelEngineSettings::environment(*settings));

    ModelProvisioner::Options options;
    options.log = [](const std::string& line) { std::cerr << line << "\n"; };
    auto provisioner = ModelProvisioner::create(client, options);
    if (action == "status")
        return printStatus(*client, provisioner->cacheURL());

    std::mutex printing;
    auto state = provisioner->prepare([&](const std::string& sentence) {
        std::lock_guard guard(printing);
        std::cout << sentence << std::endl;
    });
    if (state.kind == ModelProvisioner::State::Kind::failed)
        std::cerr << "orvanta: " << state.message << "\n";
    return state.kind == ModelProvisioner::State::Kind::ready ? 0 : 1;
}

} // namespace orvanta::app
