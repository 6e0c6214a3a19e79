#include "OrvantaKit/speech/SystemAudio.hpp"

#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/speech/MixingAudioEngine.hpp"
#include "OrvantaKit/speech/NullAudioOutput.hpp"
#include "OrvantaKit/speech/espeak/EspeakSynthesizer.hpp"
#include "OrvantaKit/speech/pulse/PulseAudioOutput.hpp"
#include "OrvantaKit/speech/pulse/PulseOutputDeviceProvider.hpp"

#include <cstdlib>

namespace orvanta {

SystemAudio SystemAudio::connect() {
    SystemAudio audio;
    const char* choice = std::getenv("ORVANTA_AUDIO");
    if (choice && std::string(choice) == "null") {
        audio.unavailableReason_ = "No sound output: ORVANTA_AUDIO=null";
    } else {
        try {
            audio.context_ = PulseContext::connect("Orvanta");
            audio.provider_ = std::make_shared<PulseOutputDeviceProvider>(audio.context_);
            return audio;
        } catch (const PulseConnectionError& error) {
            audio.unavailableReason_ =
                std::string("No sound output: no PulseAudio server (") + error.what() + ")";
        }
    }
    audio.provider_ = std::make_shared<NullOutputDeviceProvider>();
    return audio;
}

std::unique_ptr<AudioOutputBackend> SystemAudio::makeOutputBackend() const {
    if (context_)
        return std::make_unique<PulseAudioOutput>(context_);
    return std::make_unique<NullAudioOutput>(unavailableReason_.value_or("No sound output"));
}

std::shared_ptr<SpatialSpeechOutput>
SystemAudio::makeSpeechOutput(const std::string& locale,
                              const SpeechOutputDeviceSelection& selection,
                              const BackendDecorator& decorate) const {
    auto backend = makeOutputBackend();
    if (decorate)
        backend = decorate(std::move(backend));
    SpatialSpeechOutput::Dependencies dependencies;
    dependencies.locale = locale;
    dependencies.outputDeviceSelection = selection;
    dependencies.outputDeviceProvider = provider_;
    dependencies.synthesizer = EspeakSynthesizer::shared();
    dependencies.engine = std::make_unique<MixingAudioEngine>(std::move(backend));
    return SpatialSpeechOutput::create(std::move(dependencies));
}

} // namespace orvanta
