#pragma once

#include "OrvantaKit/meeting/AudioTapTypes.hpp"
#include "OrvantaKit/meeting/RMSVoiceActivityDetector.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace orvanta {

// Turns a process tap's buffers into "is someone speaking". Each stream of the tap
// (AudioTapBuffer::streamID) has its own detector, so streams that arrive one after
// another never add up their durations; someone speaks when any stream's detector says
// so. Given a clock, a source that has heard nothing at all for `silentAfterSeconds`
// (the application paused its player, or the recording ended) reports nobody speaking
// instead of its last state. Thread-safe: consume() runs on the tap's audio thread.
class TapSpeechActivitySource : public SpeechActivitySource {
  public:
    static constexpr double silentAfterSeconds = 3.0;

    TapSpeechActivitySource(RMSVoiceActivityDetector::Configuration configuration,
                            Instant timestamp, ClockFunction clock = {});

    SpeechActivity latestSpeechActivity() override;
    bool isRunning() const override;

    // Feeds one callback's buffers, stamped with `timestamp`. Only 32-bit float samples
    // are read; other sample widths are ignored.
    void consume(const std::vector<AudioTapBuffer>& buffers, const AudioTapFormat& format,
                 Instant timestamp);
    // The tap stopped or its process went away: nobody speaks from now on.
    void tapDidStop(Instant timestamp);

    // The RMS of the last block processed, whichever stream it came from.
    float lastRMSLevel() const;

  private:
    const RMSVoiceActivityDetector::Configuration configuration_;
    const ClockFunction clock_;
    mutable std::mutex mutex_;
    Instant lastHeard_;
    std::map<std::uint32_t, RMSVoiceActivityDetector> detectors_;
    SpeechActivity latestActivity_;
    float lastRMSLevel_ = 0;
    bool running_ = false;
};

} // namespace orvanta
