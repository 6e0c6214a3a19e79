#pragma once

#include <string>

namespace orvanta {

// Whether a new text waits for what is queued or playing, or drops it first.
enum class SpeechQueueing { enqueue, interrupt };

// Speaks texts and plays the short sounds. Never fails; safe from any thread.
class SpeechOutputting {
  public:
    virtual ~SpeechOutputting() = default;

    // Queues `text`; with SpeechQueueing::interrupt, whatever is queued or playing is
    // dropped first.
    virtual void speak(const std::string& text, SpeechQueueing queueing) = 0;
    virtual void stopSpeaking() = 0;
    virtual void playChangeEarcon() = 0;
    virtual void playAcknowledgmentSound() = 0;
    // True sends speech to the left ear only; false centres it.
    virtual bool panLeft() const = 0;
    virtual void setPanLeft(bool panLeft) = 0;
};

} // namespace orvanta
