#pragma once

#include "OrvantaKit/capture/OnScreenWindowListing.hpp"
#include "OrvantaKit/core/ChangeDetecting.hpp"
#include "OrvantaKit/core/Describing.hpp"
#include "OrvantaKit/core/FrameSource.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/describer/DaemonDescriber.hpp"
#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"
#include "OrvantaKit/describer/ModelProvisioner.hpp"
#include "OrvantaKit/meeting/ProcessAudioTapBackend.hpp"
#include "OrvantaKit/speech/AudioOutputDevice.hpp"
#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace orvanta::app {

// The services that differ between the real run and the stub run.
struct RuntimeComponents {
    std::shared_ptr<FrameSource> frameSource;
    std::shared_ptr<ChangeDetecting> changeDetector;
    std::shared_ptr<Describing> describer;
    std::shared_ptr<FrameQuestionAnswering> questionAnswerer;
    std::shared_ptr<DaemonDescriber> daemonDescriber;   // real run only
    std::shared_ptr<ModelProvisioner> modelProvisioner; // real run only
    std::shared_ptr<SpeechOutputting> speechOutput;
    std::shared_ptr<SpatialSpeechOutput> spatialSpeechOutput; // real run only
    // The on-screen windows, for the permission-dialog sentinel; none in the stub run.
    std::shared_ptr<OnScreenWindowListing> windowListing;
    // For meeting-aware speech (real run only): the process owning a target's window,
    // and a connection to the sound server's process taps (throws when there is none).
    std::function<std::optional<std::uint32_t>(const std::string& targetID)> windowProcessID;
    std::function<std::shared_ptr<ProcessAudioTapBackend>()> meetingAudioBackend;
};

struct RuntimeComponentOptions {
    // Where the stub speech output prints what it would say (default standard output).
    std::ostream* stubSpeechOutput = nullptr;
    // The display to capture from; empty means $DISPLAY.
    std::string displayName;
};

// Stub services when the stub setting is on (appsettings::useStubs, its default stored
// when the key is absent), else the real ones: X11 capture, the describer daemon with Tesseract
// text recognition, the spatial speech output on the system's sound server, the model provisioner.
RuntimeComponents makeRuntimeComponents(const std::shared_ptr<SettingsStore>& settings,
                                        const SpeechOutputDeviceSelection& outputDeviceSelection,
                                        const RuntimeComponentOptions& options = {});

} // namespace orvanta::app
