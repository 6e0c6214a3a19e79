#pragma once

#include "OrvantaKit/speech/AudioFormat.hpp"

namespace orvanta::earcons {

// The rising two-tone change sound: 660 Hz then 880 Hz, 120 ms, 5 ms ramps, peak 0.35.
// Null when the format yields no frames.
SharedAudioBuffer makeChangeEarconBuffer(const AudioFormat& format);

// The acknowledgment sound: 523.25 Hz, 80 ms, 4 ms ramps, peak 0.18.
SharedAudioBuffer makeAcknowledgmentBuffer(const AudioFormat& format);

} // namespace orvanta::earcons
