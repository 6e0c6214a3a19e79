/*
 * Records every request the self-test's coordinator makes of its speech output, all under one
 * mutex: spoken texts and their interrupting flags in parallel vectors, earcon and acknowledgment
 * counts, and the pan setting. Getters return copies, so a test can read them while other threads
 * keep speaking.
 */
#include "Orvanta/cli/SelfTestSpeechOutput.hpp"

namespace orvanta::app {

void SelfTestSpeechOutput::speak(const std::string& text, bool interrupting) {
    std::lock_guard lock(mutex_);
    // Both vectors grow together, so interruptingFlags()[i] belongs to spokenTexts()[i].
    spokenTexts_.push_back(text);
    interruptingFlags_.push_back(interrupting);
}

void SelfTestSpeechOutput::playChangeEarcon() {
    std::lock_guard lock(mutex_);
    ++earconCount_;
}

void SelfTestSpeechOutput::playAcknowledgmentSound() {
    std::lock_guard lock(mutex_);
    ++acknowledgmentCount_;
}

bool SelfTestSpeechOutput::panLeft() const {
    std::lock_guard lock(mutex_);
    return panLeft_;
}

void SelfTestSpeechOutput::setPanLeft(bool panLeft) {
    std::lock_guard lock(mutex_);
    panLeft_ = panLeft;
}

std::vector<std::string> SelfTestSpeechOutput::spokenTexts() const {
    std::lock_guard lock(mutex_);
    return spokenTexts_;
}

std::vector<bool> SelfTestSpeechOutput::interruptingFlags() const {
    std::lock_guard lock(mutex_);
    return interruptingFlags_;
}

int SelfTestSpeechOutput::earconCount() const {
    std::lock_guard lock(mutex_);
    return earconCount_;
}

int SelfTestSpeechOutput::acknowledgmentCount() const {
    std::lock_guard lock(mutex_);
    return acknowledgmentCount_;
}

} // namespace orvanta::app
