#include "tests/support/TestAudioBuffers.hpp"

#include <algorithm>
#include <memory>

namespace orvanta::testing {

SharedAudioBuffer makeBuffer(std::size_t frames, double sampleRate, std::uint32_t channels,
                             float value) {
    auto buffer =
        std::make_shared<AudioBuffer>(AudioFormat::standard(sampleRate, channels), frames);
    std::fill(buffer->samples.begin(), buffer->samples.end(), value);
    return buffer;
}

SharedAudioBuffer endMarker() {
    return makeBuffer(0);
}

} // namespace orvanta::testing
