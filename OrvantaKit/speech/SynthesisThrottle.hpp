#pragma once

#include <condition_variable>
#include <mutex>

namespace orvanta {

// Keeps synthesis only a few seconds ahead of playback, so that a long text never sits
// in memory as samples: the synthesizer's thread waits in admit() while that much audio
// is scheduled but not yet played. Thread-safe.
class SynthesisThrottle {
  public:
    explicit SynthesisThrottle(double leadSeconds) : leadSeconds_(leadSeconds) {}

    // Waits while more than the lead is waiting to play (until cancel()), then counts
    // `seconds` more as waiting.
    void admit(double seconds);
    // `seconds` of admitted audio have played or were dropped.
    void release(double seconds);
    // Lets every waiting and later admit() through at once: the utterance was stopped.
    void cancel();

  private:
    const double leadSeconds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    double waitingSeconds_ = 0;
    bool cancelled_ = false;
};

} // namespace orvanta
