#pragma once

#include "OrvantaKit/core/SpeechOutputting.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace orvanta::app {

// Remembers what the self-test's coordinator asked to say; plays nothing.
class SelfTestSpeechOutput : public SpeechOutputting {
  public:
    void speak(const std::string& text, bool interrupting) override;
    void stopSpeaking() override {}
    void playChangeEarcon() override;
    void playAcknowledgmentSound() override;
    bool panLeft() const override;
    void setPanLeft(bool panLeft) override;

    std::vector<std::string> spokenTexts() const;
    std::vector<bool> interruptingFlags() const;
    int earconCount() const;
    int acknowledgmentCount() const;

  private:
    // The tick and the describe task speak from different threads.
    mutable std::mutex mutex_;
    bool panLeft_ = true;
    std::vector<std::string> spokenTexts_;
    std::vector<bool> interruptingFlags_;
    int earconCount_ = 0;
    int acknowledgmentCount_ = 0;
};

} // namespace orvanta::app
