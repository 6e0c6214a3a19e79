/*
 * Implements "orvanta models status|download [--speak]". It builds a daemon model client from the
 * standard settings and the system keyring, then either reports which models are cached or runs
 * the provisioner's full preparation. Every sentence meant for the user goes to standard output.
 * With --speak, each sentence is also queued on a Speaker, which wraps a speech output in the
 * default locale and waits for it to drain before the command returns. The exit status is 0 when
 * the models are ready, 1 otherwise, and 2 on bad arguments.
 */
#include "Orvanta/cli/Commands.hpp"

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/describer/DaemonDescriberConfig.hpp"
#include "OrvantaKit/describer/DaemonModelClient.hpp"
#include "OrvantaKit/describer/ModelEngineSettings.hpp"
#include "OrvantaKit/describer/ModelProvisioner.hpp"
#include "OrvantaKit/describer/ModelProvisioningError.hpp"

#include <unicode/locid.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

namespace orvanta::cli {
namespace {

const char* modelsUsage = "Usage: orvanta models status|download [--speak]\n";

// Speaks the announcements in order through Orvanta's speech output.
class Speaker {
  public:
    explicit Speaker(const app::PlatformServices& platform)
        : output_(platform.connectSound().makeSpeechOutput(
              icu::Locale::getDefault().getName(), SpeechOutputDeviceSelection::systemDefault())) {}

    void speak(const std::string& sentence) { output_->speak(sentence, SpeechQueueing::enqueue); }

    // Waits (at most a minute) until everything queued has been spoken.
    void finish() {
        // Polls every 100 ms; after one minute it stops waiting even if speech is still playing,
        // so a stuck output cannot hold the command open.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline && busy())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (auto error = output_->lastError())
            std::cerr << "orvanta: " << *error << "\n";
    }

  private:
    bool busy() const {
        auto state = output_->bookkeeping();
        // Speech counts as busy while audio plays, while synthesis runs, or while any request or
        // buffer waits, so a gap between sentences does not end the wait early.
        return output_->isSpeaking() || state.isSynthesizing || state.pendingRequestCount > 0 ||
               state.pendingSpeechBufferCount > 0;
    }

    std::shared_ptr<SpatialSpeechOutput> output_;
};

// `status` only looks; `download` runs the whole provisioning, printing what it would say.
int printStatus(DaemonModelClient& client, const std::filesystem::path& cache, Speaker* speaker) {
    // Waits for each spoken sentence before returning, so the process does not exit partway
    // through it.
    auto say = [&](const std::string& sentence) {
        std::cout << sentence << std::endl;
        if (speaker) {
            speaker->speak(sentence);
            speaker->finish();
        }
    };
    try {
        ModelStatus status = client.modelsStatus(cache);
        // Prints one line per model: its name, its repository ID and whether its files are
        // complete.
        for (const auto& [name, entry] : status.models)
            std::cout << name << " " << entry.repoID << " "
                      << (entry.complete ? "complete" : "incomplete") << "\n";
        say(status.complete ? "Description models are ready."
                            : "Description models are incomplete. Run: orvanta models download");
        return status.complete ? 0 : 1;
    } catch (const std::exception& error) {
        // The error text is turned into a spoken explanation for the user, while the raw message
        // goes to standard error.
        say(ModelProvisioningError::spokenExplanation(error.what()));
        std::cerr << "orvanta: " << error.what() << "\n";
        return 1;
    }
}

} // namespace

int runModelsCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    std::string action;
    bool speak = false;
    // Options may come in any order. A second action word or any unknown word is rejected: "status
    // download" prints the usage and returns 2.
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
    // The speaker, and with it the sound connection, exists only with --speak.
    std::unique_ptr<Speaker> speaker = speak ? std::make_unique<Speaker>(platform) : nullptr;

    auto settings = SettingsStore::standard();
    auto config = DaemonDescriberConfig::make(
        {.userDefaults = settings, .bundleURL = DaemonPathResolver::installBundleDirectory()});
    auto client = std::make_shared<DaemonModelClient>(
        config, ModelEngineSettings::environment(*settings, *platform.systemKeyring()));

    ModelProvisioner::Options options;
    // Provisioner progress lines go to standard error, which keeps standard output for the
    // announcements.
    options.log = [](const std::string& line) { std::cerr << line << "\n"; };
    auto provisioner = ModelProvisioner::create(client, options);
    if (action == "status")
        return printStatus(*client, provisioner->cacheURL(), speaker.get());

    // The lock keeps each sentence's printing and queuing together, so printed and spoken order
    // match even if the callback runs on several threads.
    std::mutex printing;
    auto state = provisioner->prepare([&](const std::string& sentence) {
        std::lock_guard guard(printing);
        std::cout << sentence << std::endl;
        if (speaker)
            speaker->speak(sentence);
    });
    // During prepare, sentences are only queued; waiting here lets the last announcement be heard
    // before exit.
    if (speaker)
        speaker->finish();
    if (state.kind == ModelProvisioner::State::Kind::failed)
        std::cerr << "orvanta: " << state.message << "\n";
    // Any kind other than ready, failed included, exits with 1; only failed also prints its
    // message.
    return state.kind == ModelProvisioner::State::Kind::ready ? 0 : 1;
}

} // namespace orvanta::cli
