#include "tests/support/FakeSynthesizer.hpp"

namespace orvanta::testing {

std::vector<SpeechVoiceDescriptor> FakeSynthesizer::availableVoices() {
    std::lock_guard lock(mutex_);
    return voices;
}

void FakeSynthesizer::write(const SpeechUtterance& utterance, BufferCallback callback) {
    std::lock_guard lock(mutex_);
    utterances_.push_back(utterance);
    callbacks_.push_back(std::move(callback));
}

void FakeSynthesizer::stopImmediately() {
    std::lock_guard lock(mutex_);
    ++stopCount_;
}

void FakeSynthesizer::deliver(std::size_t index, SharedAudioBuffer buffer) {
    BufferCallback callback;
    {
        std::lock_guard lock(mutex_);
        callback = callbacks_.at(index);
    }
    callback(std::move(buffer));
}

std::vector<SpeechUtterance> FakeSynthesizer::utterances() {
    std::lock_guard lock(mutex_);
    return utterances_;
}

int FakeSynthesizer::stopCount() {
    std::lock_guard lock(mutex_);
    return stopCount_;
}

} // namespace orvanta::testing
