#pragma once

#include "Orvanta/app/PlatformServices.hpp"
#include "OrvantaKit/capture/OnScreenWindowListing.hpp"
#include "OrvantaKit/core/CaptureLifecycleObserving.hpp"
#include "OrvantaKit/core/Describing.hpp"
#include "OrvantaKit/core/FrameSource.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/core/SpeechPlaybackObserving.hpp"
#include "OrvantaKit/describer/DaemonDescriber.hpp"
#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"
#include "OrvantaKit/describer/ModelProvisioner.hpp"
#include "OrvantaKit/meeting/ProcessAudioTapBackend.hpp"
#include "OrvantaKit/speech/AudioOutputDevice.hpp"
#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvanta::app {

// What describes pictures and answers questions about them when the daemon does not:
// the stub run's stubs, tests' fakes.
struct DescriberStandIns {
    std::shared_ptr<Describing> describer;
    std::shared_ptr<FrameQuestionAnswering> questionAnswerer;
};

// What speaks when the spatial output does not: the stub run's log, tests' recorders.
struct SpeechStandIn {
    std::shared_ptr<SpeechOutputting> output;
    // Told when each utterance ends; none when the stand-in cannot tell.
    std::shared_ptr<SpeechPlaybackObserving> playbackObserver;
};

// The services that differ between the real run and the stub run, each held once.
struct RuntimeComponents {
    std::shared_ptr<FrameSource> frameSource;
    // The frame source seen as telling when a capture ends; none for one that cannot.
    std::shared_ptr<CaptureLifecycleObserving> captureLifecycle;
    // Why the last listing or start failed, in words; absent in the stub run.
    std::function<std::optional<std::string>()> captureProblem;
    // Also reports its score, and its threshold serves the test within the content.
    std::shared_ptr<RuntimeSlideChangeDetector> changeDetector;
    // The real run's describer also answers questions, crops to the content, describes
    // what a reveal added, and warms up once its models are ready.
    std::variant<std::shared_ptr<DaemonDescriber>, DescriberStandIns> describer;
    std::shared_ptr<ModelProvisioner> modelProvisioner; // real run only
    // The real run's speech output is spatial: its voice, rate, volume and device are
    // chosen in the menu. A stand-in speaks and may tell when it is done.
    std::variant<std::shared_ptr<SpatialSpeechOutput>, SpeechStandIn> speech;
    // The on-screen windows, for the permission-dialog sentinel; none in the stub run.
    std::shared_ptr<OnScreenWindowListing> windowListing;
    // For meeting-aware speech (real run only): the process owning a target's window,
    // and a connection to the sound server's process taps (throws when there is none).
    std::function<std::optional<std::uint32_t>(const std::string& targetID)> windowProcessID;
    std::function<std::shared_ptr<ProcessAudioTapBackend>()> meetingAudioBackend;
    // A program's running process, for windows that name none.
    std::function<std::optional<std::uint32_t>(const std::string& program)> processOfProgram;
    // Where the desktop's own dialog picks the window: sets what runs just before it
    // opens. Null where windows are listed (and in the stub run).
    std::function<void(std::function<void()>)> setChooserOpeningHandler;
    // Why this Wayland session's capture sees only XWayland windows.
    std::optional<std::string> captureFallbackReason;

    bool desktopChoosesWindow() const { return bool(setChooserOpeningHandler); }

    std::shared_ptr<Describing> describing() const;
    std::shared_ptr<FrameQuestionAnswering> questionAnswering() const;
    // Null for stand-ins.
    std::shared_ptr<ContentRegionDescribing> contentRegionDescribing() const;
    std::shared_ptr<ChangeDescribing> changeDescribing() const;
    // Starts the daemon's models ahead of the first description; stand-ins have none.
    void warmUpDescriber() const;
    std::shared_ptr<SpeechOutputting> speechOutput() const;
    // Told when each utterance ends: the spatial output, or the stand-in's observer.
    std::shared_ptr<SpeechPlaybackObserving> playbackObserver() const;
    // Null for a stand-in.
    std::shared_ptr<SpatialSpeechOutput> spatialSpeechOutput() const;
};

struct RuntimeComponentOptions {
    // Where the stub speech output prints what it would say (default standard output).
    std::ostream* stubSpeechOutput = nullptr;
};

// Stub services when the stub setting is on (appsettings::useStubs, its default stored
// when the key is absent), else the real ones from `platform`: its window capture, the
// describer daemon with its text recognition, the spatial speech output on its sound
// system, the model provisioner.
RuntimeComponents makeRuntimeComponents(const PlatformServices& platform,
                                        const std::shared_ptr<SettingsStore>& settings,
                                        const SpeechOutputDeviceSelection& outputDeviceSelection,
                                        const RuntimeComponentOptions& options = {});

} // namespace orvanta::app
