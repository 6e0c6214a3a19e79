#pragma once

#include "OrvantaKit/speech/AudioOutputBackend.hpp"
#include "OrvantaKit/speech/AudioOutputDeviceProviding.hpp"
#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class PulseContext;

// The machine's sound system: PulseAudio when a server answers, otherwise (or with
// ORVANTA_AUDIO=null) a null output that plays into nothing at real-time pace.
class SystemAudio {
  public:
    // Never fails; unavailableReason() says why there is no sound.
    static SystemAudio connect();

    std::shared_ptr<AudioOutputDeviceProviding> deviceProvider() const { return provider_; }
    std::unique_ptr<AudioOutputBackend> makeOutputBackend() const;
    const std::optional<std::string>& unavailableReason() const { return unavailableReason_; }

    using BackendDecorator =
        std::function<std::unique_ptr<AudioOutputBackend>(std::unique_ptr<AudioOutputBackend>)>;

    // The production speech output: espeak-ng voices, the kit's audio graph, this sound
    // system. `decorate` may wrap the backend (measurements).
    std::shared_ptr<SpatialSpeechOutput>
    makeSpeechOutput(const std::string& locale, const SpeechOutputDeviceSelection& selection,
                     const BackendDecorator& decorate = {}) const;

  private:
    std::shared_ptr<PulseContext> context_;
    std::shared_ptr<AudioOutputDeviceProviding> provider_;
    std::optional<std::string> unavailableReason_;
};

} // namespace orvanta
