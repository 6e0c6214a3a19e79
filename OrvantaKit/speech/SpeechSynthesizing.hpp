#pragma once

#include "OrvantaKit/speech/AudioFormat.hpp"
#include "OrvantaKit/speech/SpeechSettings.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

struct SpeechUtterance {
    std::string text;
    std::optional<std::string> voiceIdentifier; // absent: the synthesizer's own default
    float rate = 0;                             // in the synthesizer's own unit
    float volume = 1;                           // 0 ... 1
};

struct SpeechRateRange {
    float minimum = 0;
    float defaultRate = 0;
    float maximum = 0;
};

// A speech synthesizer that writes utterances into buffers instead of playing them.
class SpeechSynthesizing {
  public:
    // Called on the synthesizer's thread with each buffer; a buffer with zero frames
    // marks the end of the utterance. Nothing is delivered after stopImmediately().
    using BufferCallback = std::function<void(SharedAudioBuffer)>;

    virtual ~SpeechSynthesizing() = default;

    virtual std::vector<SpeechVoiceDescriptor> availableVoices() = 0;
    virtual SpeechRateRange rateRange() const = 0;
    virtual void write(const SpeechUtterance& utterance, BufferCallback callback) = 0;
    // Abandons every utterance handed over so far.
    virtual void stopImmediately() = 0;
};

} // namespace orvanta
