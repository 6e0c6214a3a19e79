#pragma once

#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/core/SpeechPlaybackObserving.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta {

// Records every request and plays nothing; whether it is "speaking" is up to its user
// (the self-test and the tests).
class RecordingSpeechOutput : public SpeechOutputting, public SpeechPlaybackObserving {
  public:
    struct Utterance {
        std::string text;
        bool interrupting = false; // spoken with SpeechQueueing::interrupt
        bool operator==(const Utterance&) const = default;
    };

    void speak(const std::string& text, SpeechQueueing queueing) override;
    void stopSpeaking() override;
    void playChangeEarcon() override;
    void playAcknowledgmentSound() override;
    bool panLeft() const override;
    void setPanLeft(bool panLeft) override;
    bool isSpeaking() const override;
    void setOnSpeechFinished(std::function<void()> callback) override;

    void setSpeaking(bool speaking);
    // Stops "speaking" and calls the speech-finished callback, as the real output does.
    void finishSpeaking();

    std::vector<Utterance> utterances() const;
    std::vector<std::string> spokenTexts() const;
    std::size_t count(const std::string& text) const;
    int stopCount() const;
    int earconCount() const;
    int acknowledgmentCount() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Utterance> utterances_;
    std::function<void()> onSpeechFinished_;
    bool speaking_ = false;
    bool panLeft_ = true;
    int stopCount_ = 0;
    int earconCount_ = 0;
    int acknowledgmentCount_ = 0;
};

} // namespace orvanta
