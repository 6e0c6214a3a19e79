#pragma once

#include "OrvantaKit/capture/OnScreenWindowListing.hpp"
#include "OrvantaKit/capture/WindowCaptureFrameSource.hpp"
#include "OrvantaKit/core/Image.hpp"
#include "OrvantaKit/describer/EndpointKeyStoring.hpp"
#include "OrvantaKit/describer/TemporaryPngFile.hpp"
#include "OrvantaKit/meeting/ProcessAudioTapBackend.hpp"
#include "OrvantaKit/ocr/OCRTextRecognizing.hpp"
#include "OrvantaKit/speech/AudioOutputDeviceProviding.hpp"
#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"
#include "OrvantaKit/usage/UsageEvent.hpp"
#include "OrvantaKit/usage/UsageUploader.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::app {

// Window listing and capture on this session's window system.
struct WindowCapture {
    std::shared_ptr<WindowCaptureFrameSource> frameSource;
    // The same windows as records, hidden ones included.
    std::shared_ptr<WindowSystem> windows;
    // The windows on screen, for the permission-dialog sentinel.
    std::shared_ptr<OnScreenWindowListing> onScreenWindows;
    // The process owning a target's window, for meeting-aware speech.
    std::function<std::optional<std::uint32_t>(const std::string& targetID)> processIDOfTarget;
    // The largest window, in pixels, a capture takes.
    std::uint64_t maximumPixels = 0;
    // Where the desktop's own dialog picks the window (a Wayland portal): sets what runs
    // just before that dialog opens. Null where the windows are listed.
    std::function<void(std::function<void()>)> setChooserOpeningHandler;
    // Why this Wayland session's capture sees only XWayland windows; nothing otherwise.
    std::optional<std::string> fallbackReason;

    bool desktopChoosesWindow() const { return bool(setChooserOpeningHandler); }
};

// The machine's sound system, connected once.
struct SoundSystem {
    // Why nothing can be heard; then a null output plays into nothing at real-time pace.
    std::optional<std::string> unavailableReason;
    std::shared_ptr<AudioOutputDeviceProviding> outputDevices;
    // The speech output: this system's voices on the kit's audio graph.
    std::function<std::shared_ptr<SpatialSpeechOutput>(const std::string& locale,
                                                       const SpeechOutputDeviceSelection&)>
        makeSpeechOutput;
};

enum class TextEngineLoading { onFirstUse, early };

// Every service the program takes from the machine it runs on. The platform target
// (Orvanta/platform) fills it for the session it detects; nothing else names a backend.
// Each member makes or reaches its service only when called, so a command pays only
// for what it uses.
struct PlatformServices {
    std::function<WindowCapture()> openWindowCapture;
    // Why the display `displayName` has no working window manager; nothing when it has.
    // Throws when the display refuses the connection.
    std::function<std::optional<std::string>(const std::string& displayName)> windowManagerProblem;
    // Whether the session lets the program capture windows, without asking.
    std::function<bool()> screenRecordingPreflight;

    // `languages` in the recogniser's form ("deu+eng").
    std::function<std::shared_ptr<OCRTextRecognizing>(const std::string& languages,
                                                      TextEngineLoading loading)>
        makeTextRecognizer;
    // Lets text recognition use one thread; call in `main` before any thread starts.
    std::function<void()> limitTextRecognitionThreads;
    PngEncoder encodePng;
    std::function<std::optional<Image>(const std::filesystem::path& path, std::string* error)>
        decodePng;
    // The desktop's keyring for key look-ups (never prompts).
    std::function<std::unique_ptr<EndpointKeyStoring>()> systemKeyring;
    // The desktop's keyring for storing a key; null when the session has none.
    std::function<std::unique_ptr<EndpointKeyStoring>()> connectKeyring;

    std::function<SoundSystem()> connectSound;
    std::function<std::vector<SpeechVoiceDescriptor>()> availableVoices;
    // Why the voices cannot speak; nothing when they can.
    std::function<std::optional<std::string>()> voicesProblem;
    // A connection to the sound server's process taps; throws when there is none.
    std::function<std::shared_ptr<ProcessAudioTapBackend>()> connectMeetingAudio;
    // Where windows may not name their process (Wayland), else empty:
    // the programs playing sound now ("firefox-esr"); throws when there is no sound server.
    std::function<std::vector<std::string>()> playingPrograms;
    // The running process of an application the desktop names by its ID
    // ("firefox-esr.desktop") or of a program by its name ("zoom").
    std::function<std::optional<std::uint32_t>(const std::string& applicationID)>
        processOfApplication;

    std::function<UsageSystemInfo()> systemInfo;
    UsageUploader::TransportFactory usageTransport;
    // The process's debug log.
    std::function<void(const std::string&)> debugLog;
};

} // namespace orvanta::app
