/*
 * Assembles the PlatformServices table for one session kind. Only window capture differs between
 * X11 and Wayland; recognition, PNG, keyring, sound, voices, meeting audio, system figures, usage
 * upload and logging are the same for both. Almost every entry is a function or factory stored for
 * later, so each library is reached when the caller invokes its entry, not while the table is
 * built.
 */
#include "Orvanta/platform/Platform.hpp"

#include "Orvanta/platform/portal/PortalWindowServices.hpp"
#include "Orvanta/platform/x11/X11WindowServices.hpp"
#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "OrvantaKit/describer/secret/SecretServiceKeyStore.hpp"
#include "OrvantaKit/meeting/proc/ApplicationProcessFinder.hpp"
#include "OrvantaKit/meeting/pulse/PulseProcessAudioTapBackend.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRecognizer.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRequestPerformer.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractThreadLimit.hpp"
#include "OrvantaKit/speech/SystemAudio.hpp"
#include "OrvantaKit/speech/espeak/EspeakSynthesizer.hpp"
#include "OrvantaKit/usage/curl/CurlUsageTransport.hpp"
#include "OrvantaKit/usage/linux/LinuxSystemInfo.hpp"

namespace orvanta::platform {
namespace {

std::shared_ptr<OCRTextRecognizing> makeTextRecognizer(const std::string& languages,
                                                       app::TextEngineLoading loading) {
    // Only TextEngineLoading::early makes the performer load its Tesseract engine right away. The
    // recognizer wraps the shared performer.
    auto performer = std::make_shared<TesseractTextRequestPerformer>(languages);
    if (loading == app::TextEngineLoading::early)
        performer->loadEngineEarly();
    return std::make_shared<TesseractTextRecognizer>(performer);
}

// Returns null when the Secret Service cannot be reached; otherwise the connected store is moved
// onto the heap.
std::unique_ptr<EndpointKeyStoring> connectKeyring() {
    auto keyring = SecretServiceKeyStore::connect();
    if (!keyring)
        return nullptr;
    return std::make_unique<SecretServiceKeyStore>(std::move(*keyring));
}

app::SoundSystem connectSound() {
    SystemAudio audio = SystemAudio::connect();
    app::SoundSystem sound;
    sound.unavailableReason = audio.unavailableReason();
    sound.outputDevices = audio.deviceProvider();
    // The lambda holds its own copy of `audio`, which keeps serving speech outputs after
    // connectSound returns.
    sound.makeSpeechOutput = [audio](const std::string& locale,
                                     const SpeechOutputDeviceSelection& selection) {
        return audio.makeSpeechOutput(locale, selection);
    };
    return sound;
}

// Where a window may not name its process (Wayland): the application's process by the ID
// the desktop gives, and the programs playing to choose from.
void addApplicationAudioLookup(app::PlatformServices& services) {
    // Each call opens a fresh PulseAudio connection and lists the programs through a temporary
    // backend that is dropped afterwards.
    services.playingPrograms = [] {
        return PulseProcessAudioTapBackend(PulseContext::connect("Orvanta meeting audio"))
            .playingPrograms();
    };
    services.processOfApplication = [](const std::string& applicationID) {
        return ApplicationProcessFinder().find(applicationID);
    };
}

} // namespace

app::PlatformServices forSession(SessionKind kind) {
    app::PlatformServices services;
    // Wayland gets the portal services, which start from the X11 ones, plus the application audio
    // lookup. X11 gets only its own window services.
    switch (kind) {
    case SessionKind::x11:
        addX11WindowServices(services);
        break;
    case SessionKind::wayland:
        addWaylandWindowServices(services);
        addApplicationAudioLookup(services);
        break;
    }
    services.makeTextRecognizer = makeTextRecognizer;
    services.limitTextRecognitionThreads = TesseractThreadLimit::applyToThisProgram;
    services.encodePng = [](const Image& image, int fd) { return PngCodec::encode(image, fd); };
    services.decodePng = [](const std::filesystem::path& path, std::string* error) {
        return PngCodec::decode(path, error);
    };
    // systemKeyring is SecretServiceKeyStore's own function, while connectKeyring yields null when
    // no connection can be made.
    services.systemKeyring = SecretServiceKeyStore::systemKeyring;
    services.connectKeyring = connectKeyring;
    services.connectSound = connectSound;
    services.availableVoices = [] { return EspeakSynthesizer::shared()->availableVoices(); };
    services.voicesProblem = [] { return EspeakSynthesizer::shared()->initializationError(); };
    // As with playingPrograms, each call makes a new PulseAudio connection under the same client
    // name; here the returned backend keeps it alive.
    services.connectMeetingAudio = []() -> std::shared_ptr<ProcessAudioTapBackend> {
        return std::make_shared<PulseProcessAudioTapBackend>(
            PulseContext::connect("Orvanta meeting audio"));
    };
    services.systemInfo = LinuxSystemInfo::current;
    services.usageTransport = [] { return std::make_unique<CurlUsageTransport>(); };
    services.debugLog = [](const std::string& line) { OrvantaDebugLog::record(line); };
    return services;
}

// Reads the session kind from the environment each time it is called.
app::PlatformServices forThisSession() {
    return forSession(detectSessionKind());
}

} // namespace orvanta::platform
