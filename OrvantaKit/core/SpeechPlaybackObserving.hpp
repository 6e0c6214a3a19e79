#pragma once

#include <functional>

namespace orvanta {

class SpeechPlaybackObserving {
  public:
    virtual ~SpeechPlaybackObserving() = default;

    // True while anything is queued, being synthesised or playing. Answers at once.
    virtual bool isSpeaking() const = 0;
    // Invoked each time the output becomes idle after speaking (not after stopSpeaking()),
    // on any thread, with no lock of the output held.
    virtual void setOnSpeechFinished(std::function<void()> callback) = 0;
};

} // namespace orvanta
