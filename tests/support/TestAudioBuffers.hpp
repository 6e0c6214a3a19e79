#pragma once

#include "OrvantaKit/speech/AudioFormat.hpp"

#include <cstddef>
#include <cstdint>

namespace orvanta::testing {

// `frames` frames of a constant `value` in the standard float format.
SharedAudioBuffer makeBuffer(std::size_t frames, double sampleRate = 22050,
                             std::uint32_t channels = 1, float value = 0.25f);
// The empty buffer a synthesizer hands over to end an utterance.
SharedAudioBuffer endMarker();

} // namespace orvanta::testing
