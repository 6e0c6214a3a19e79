#include "Orvanta/app/RuntimeComponents.hpp"

#include "Orvanta/app/AppSettings.hpp"
#include "OrvantaKit/capture/x11/X11FrameSource.hpp"
#include "OrvantaKit/core/StubDescriber.hpp"
#include "OrvantaKit/core/StubFrameSource.hpp"
#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/describer/DaemonModelClient.hpp"
#include "OrvantaKit/describer/ModelEngineSettings.hpp"
#include "OrvantaKit/describer/StubFrameQuestionAnswerer.hpp"
#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "OrvantaKit/describer/secret/SecretServiceKeyStore.hpp"
#include "OrvantaKit/meeting/pulse/PulseProcessAudioTapBackend.hpp"
#include "OrvantaKit/ocr/OCRLanguages.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRecognizer.hpp"
#include "OrvantaKit/speech/SystemAudio.hpp"
#include "OrvantaKit/watch/LoggingSpeechOutput.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"

#include <unicode/locid.h>

#include <cstdlib>
#include <iostream>

namespace orvanta::app {
namespace {

RuntimeComponents stubComponents(const RuntimeComponentOptions& options) {
    RuntimeComponents components;
    components.frameSource = std::make_shared<StubFrameSource>();
    components.changeDetector = std::make_shared<RuntimeSlideChangeDetector>();
    components.describer = std::make_shared<StubDescriber>();
    components.questionAnswerer = std::make_shared<StubFrameQuestionAnswerer>();
    components.speechOutput = std::make_shared<LoggingSpeechOutput>(
        options.stubSpeechOutput ? *options.stubSpeechOutput : std::cout);
    return components;
}

RuntimeComponents realComponents(const std::shared_ptr<SettingsStore>& settings,
                                 const SpeechOutputDeviceSelection& outputDeviceSelection,
                                 const RuntimeComponentOptions& options) {
    RuntimeComponents components;
    const auto daemonEnvironment =
        ModelEngineSettings::environment(*settings, *SecretServiceKeyStore::systemKeyring());
    const auto bundle = DaemonPathResolver::installBundleDirectory();

    auto clientConfig =
        DaemonDescriberConfig::make({.userDefaults = settings, .bundleURL = bundle});
    components.modelProvisioner = ModelProvisioner::create(
        std::make_shared<DaemonModelClient>(clientConfig, daemonEnvironment), {});

    auto config = DaemonDescriberConfig::make(
        {.modelCachePath = components.modelProvisioner->cacheURL().string(),
         .userDefaults = settings,
         .bundleURL = bundle});
    components.spatialSpeechOutput = SystemAudio::connect().makeSpeechOutput(
        icu::Locale::getDefault().getName(), outputDeviceSelection);

    const auto languages = OCRLanguages::standard(*settings);
    DaemonDescriber::Environment environment;
    environment.language = languages.language;
    environment.daemonEnvironment = daemonEnvironment;
    // The user hears where the picture goes before it leaves the computer.
    environment.remoteNotice =
        [speech = std::weak_ptr(components.spatialSpeechOutput)](const std::string& sentence) {
            if (auto output = speech.lock())
                output->speak(sentence, SpeechQueueing::enqueue);
        };
    components.daemonDescriber = std::make_shared<DaemonDescriber>(
        config, std::make_shared<TesseractTextRecognizer>(languages.tesseract), PngCodec::encode,
        environment);

    auto frameSource = std::make_shared<X11FrameSource>("orvanta", options.displayName);
    components.windowListing = frameSource->windowSystem();
    components.windowProcessID = [windows = frameSource->windowSystem()](const std::string& id) {
        char* end = nullptr;
        const unsigned long window = std::strtoul(id.c_str(), &end, 10);
        if (id.empty() || *end != '\0' || window > UINT32_MAX)
            return std::optional<std::uint32_t>();
        return windows->processIDOfWindow(std::uint32_t(window));
    };
    components.meetingAudioBackend = []() -> std::shared_ptr<ProcessAudioTapBackend> {
        return std::make_shared<PulseProcessAudioTapBackend>(
            PulseContext::connect("Orvanta meeting audio"));
    };
    components.frameSource = frameSource;
    components.changeDetector = std::make_shared<RuntimeSlideChangeDetector>();
    components.describer = components.daemonDescriber;
    components.questionAnswerer = components.daemonDescriber;
    components.speechOutput = components.spatialSpeechOutput;
    return components;
}

} // namespace

RuntimeComponents makeRuntimeComponents(const std::shared_ptr<SettingsStore>& settings,
                                        const SpeechOutputDeviceSelection& outputDeviceSelection,
                                        const RuntimeComponentOptions& options) {
    if (appsettings::useStubs.read(*settings))
        return stubComponents(options);
    return realComponents(settings, outputDeviceSelection, options);
}

} // namespace orvanta::app
