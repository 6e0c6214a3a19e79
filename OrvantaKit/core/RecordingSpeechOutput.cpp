#include "OrvantaKit/core/RecordingSpeechOutput.hpp"

#include <algorithm>

namespace orvanta {

void RecordingSpeechOutput::speak(const std::string& text, SpeechQueueing queueing) {
    std::lock_guard lock(mutex_);
    utterances_.push_back(Utterance{text, queueing == SpeechQueueing::interrupt});
}

void RecordingSpeechOutput::stopSpeaking() {
    std::lock_guard lock(mutex_);
    ++stopCount_;
}

void RecordingSpeechOutput::playChangeEarcon() {
    std::lock_guard lock(mutex_);
    ++earconCount_;
}

void RecordingSpeechOutput::playAcknowledgmentSound() {
    std::lock_guard lock(mutex_);
    ++acknowledgmentCount_;
}

bool RecordingSpeechOutput::panLeft() const {
    std::lock_guard lock(mutex_);
    return panLeft_;
}

void RecordingSpeechOutput::setPanLeft(bool panLeft) {
    std::lock_guard lock(mutex_);
    panLeft_ = panLeft;
}

bool RecordingSpeechOutput::isSpeaking() const {
    std::lock_guard lock(mutex_);
    return speaking_;
}

void RecordingSpeechOutput::setOnSpeechFinished(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onSpeechFinished_ = std::move(callback);
}

void RecordingSpeechOutput::setSpeaking(bool speaking) {
    std::lock_guard lock(mutex_);
    speaking_ = speaking;
}

void RecordingSpeechOutput::finishSpeaking() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        speaking_ = false;
        callback = onSpeechFinished_;
    }
    if (callback)
        callback();
}

std::vector<RecordingSpeechOutput::Utterance> RecordingSpeechOutput::utterances() const {
    std::lock_guard lock(mutex_);
    return utterances_;
}

std::vector<std::string> RecordingSpeechOutput::spokenTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& utterance : utterances_)
        texts.push_back(utterance.text);
    return texts;
}

std::size_t RecordingSpeechOutput::count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(utterances_.begin(), utterances_.end(),
                                     [&](const Utterance& u) { return u.text == text; }));
}

int RecordingSpeechOutput::stopCount() const {
    std::lock_guard lock(mutex_);
    return stopCount_;
}

int RecordingSpeechOutput::earconCount() const {
    std::lock_guard lock(mutex_);
    return earconCount_;
}

int RecordingSpeechOutput::acknowledgmentCount() const {
    std::lock_guard lock(mutex_);
    return acknowledgmentCount_;
}

} // namespace orvanta
