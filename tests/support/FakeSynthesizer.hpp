#pragma once

#include "OrvantaKit/speech/SpeechSynthesizing.hpp"

#include <mutex>
#include <vector>

namespace orvanta::testing {

// Records utterances; the test delivers their buffers by hand, from its own thread.
class FakeSynthesizer : public SpeechSynthesizing {
  public:
    std::vector<SpeechVoiceDescriptor> availableVoices() override;
    SpeechRateRange rateRange() const override { return range; }
    void write(const SpeechUtterance& utterance, BufferCallback callback) override;
    void stopImmediately() override;

    // Hands `buffer` to the callback of utterance `index` (0 = first written).
    void deliver(std::size_t index, SharedAudioBuffer buffer);
    std::vector<SpeechUtterance> utterances();
    int stopCount();

    std::vector<SpeechVoiceDescriptor> voices;
    SpeechRateRange range{80, 175, 450};

  private:
    std::mutex mutex_;
    std::vector<SpeechUtterance> utterances_;
    std::vector<BufferCallback> callbacks_;
    int stopCount_ = 0;
};

} // namespace orvanta::testing
