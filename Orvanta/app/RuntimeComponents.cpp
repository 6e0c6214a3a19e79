#include "Orvanta/app/RuntimeComponents.hpp"

#include "Orvanta/app/AppSettings.hpp"
#include "OrvantaKit/core/StubDescriber.hpp"
#include "OrvantaKit/core/StubFrameSource.hpp"
#include "OrvantaKit/describer/DaemonModelClient.hpp"
#include "OrvantaKit/describer/ModelEngineSettings.hpp"
#include "OrvantaKit/describer/StubFrameQuestionAnswerer.hpp"
#include "OrvantaKit/ocr/OCRLanguages.hpp"
#include "OrvantaKit/watch/LoggingSpeechOutput.hpp"

#include <unicode/locid.h>

#include <iostream>

namespace orvanta::app {
namespace {

// The real run's describer; null for stand-ins.
std::shared_ptr<DaemonDescriber> daemonOf(const RuntimeComponents& components) {
    auto daemon = std::get_if<std::shared_ptr<DaemonDescriber>>(&components.describer);
    return daemon ? *daemon : nullptr;
}

RuntimeComponents stubComponents(const RuntimeComponentOptions& options) {
    RuntimeComponents components;
    components.frameSource = std::make_shared<StubFrameSource>();
    components.changeDetector = std::make_shared<RuntimeSlideChangeDetector>();
    components.describer = DescriberStandIns{std::make_shared<StubDescriber>(),
                                             std::make_shared<StubFrameQuestionAnswerer>()};
    // Without a stream given, what would be spoken goes to standard output.
    auto log = std::make_shared<LoggingSpeechOutput>(
        options.stubSpeechOutput ? *options.stubSpeechOutput : std::cout);
    components.speech = SpeechStandIn{log, nullptr}; // the log reports no playback
    return components;
}

RuntimeComponents realComponents(const PlatformServices& platform,
                                 const std::shared_ptr<SettingsStore>& settings,
                                 const SpeechOutputDeviceSelection& outputDeviceSelection) {
    RuntimeComponents components;
    const auto daemonEnvironment =
        ModelEngineSettings::environment(*settings, *platform.systemKeyring());
    const auto bundle = DaemonPathResolver::installBundleDirectory();

    // The provisioner is made first from a config without a cache path, because the describer's
    // config takes its cache path from the provisioner.
    auto clientConfig =
        DaemonDescriberConfig::make({.userDefaults = settings, .bundleURL = bundle});
    components.modelProvisioner = ModelProvisioner::create(
        std::make_shared<DaemonModelClient>(clientConfig, daemonEnvironment), {});

    auto config = DaemonDescriberConfig::make(
        {.modelCachePath = components.modelProvisioner->cacheURL().string(),
         .userDefaults = settings,
         .bundleURL = bundle});
    // Opens the sound system here and passes the default ICU locale's name, for example en_US, as
    // the speech locale.
    auto speech = platform.connectSound().makeSpeechOutput(icu::Locale::getDefault().getName(),
                                                           outputDeviceSelection);
    components.speech = speech;

    const auto languages = OCRLanguages::standard(*settings);
    DaemonDescriber::Environment environment;
    environment.language = languages.language;
    environment.daemonEnvironment = daemonEnvironment;
    // The user hears where the picture goes before it leaves the computer.
    environment.remoteNotice = [speech = std::weak_ptr(speech)](const std::string& sentence) {
        if (auto output = speech.lock())
            output->speak(sentence, SpeechQueueing::enqueue);
    };
    // Text recognition loads on first use rather than at start.
    components.describer = std::make_shared<DaemonDescriber>(
        config, platform.makeTextRecognizer(languages.tesseract, TextEngineLoading::onFirstUse),
        platform.encodePng, environment);

    WindowCapture capture = platform.openWindowCapture();
    components.frameSource = capture.frameSource;
    // The frame source serves both roles, and the capture-problem lambda holds it too, so it
    // outlives any one of them.
    components.captureLifecycle = capture.frameSource;
    components.captureProblem = [frameSource = capture.frameSource] {
        return frameSource->lastError();
    };
    components.windowListing = capture.onScreenWindows;
    components.windowProcessID = capture.processIDOfTarget;
    components.meetingAudioBackend = platform.connectMeetingAudio;
    components.processOfProgram = platform.processOfApplication;
    components.setChooserOpeningHandler = capture.setChooserOpeningHandler;
    components.captureFallbackReason = capture.fallbackReason;
    components.changeDetector = std::make_shared<RuntimeSlideChangeDetector>();
    return components;
}

} // namespace

// The daemon serves every describing role. Otherwise std::get cannot throw, as the variant has
// only these two alternatives.
std::shared_ptr<Describing> RuntimeComponents::describing() const {
    if (auto daemon = daemonOf(*this))
        return daemon;
    return std::get<DescriberStandIns>(describer).describer;
}

std::shared_ptr<FrameQuestionAnswering> RuntimeComponents::questionAnswering() const {
    if (auto daemon = daemonOf(*this))
        return daemon;
    return std::get<DescriberStandIns>(describer).questionAnswerer;
}

std::shared_ptr<ContentRegionDescribing> RuntimeComponents::contentRegionDescribing() const {
    return daemonOf(*this);
}

std::shared_ptr<ChangeDescribing> RuntimeComponents::changeDescribing() const {
    return daemonOf(*this);
}

void RuntimeComponents::warmUpDescriber() const {
    if (auto daemon = daemonOf(*this))
        daemon->warmStart();
}

std::shared_ptr<SpeechOutputting> RuntimeComponents::speechOutput() const {
    if (auto spatial = spatialSpeechOutput())
        return spatial;
    return std::get<SpeechStandIn>(speech).output;
}

// For the stub run's log the observer is null.
std::shared_ptr<SpeechPlaybackObserving> RuntimeComponents::playbackObserver() const {
    if (auto spatial = spatialSpeechOutput())
        return spatial;
    return std::get<SpeechStandIn>(speech).playbackObserver;
}

std::shared_ptr<SpatialSpeechOutput> RuntimeComponents::spatialSpeechOutput() const {
    auto spatial = std::get_if<std::shared_ptr<SpatialSpeechOutput>>(&speech);
    return spatial ? *spatial : nullptr;
}

RuntimeComponents makeRuntimeComponents(const PlatformServices& platform,
                                        const std::shared_ptr<SettingsStore>& settings,
                                        const SpeechOutputDeviceSelection& outputDeviceSelection,
                                        const RuntimeComponentOptions& options) {
    if (appsettings::useStubs.read(*settings))
        return stubComponents(options);
    return realComponents(platform, settings, outputDeviceSelection);
}

} // namespace orvanta::app
