#include "OrvantaKit/speech/Earcons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanta::earcons {
namespace {

struct Tone {
    double seconds;
    double rampSeconds;
    double firstFrequency;
    double secondFrequency; // from frame N/2 on
    double amplitude;
};

SharedAudioBuffer makeTone(const AudioFormat& format, const Tone& tone) {
    const double rate = format.sampleRate;
    const auto frames = std::size_t(std::max(0.0, std::round(rate * tone.seconds)));
    const double ramp = std::round(rate * tone.rampSeconds);
    if (frames == 0 || format.channelCount == 0)
        return nullptr;
    auto buffer = std::make_shared<AudioBuffer>(format, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double frequency = i < frames / 2 ? tone.firstFrequency : tone.secondFrequency;
        double envelope = 1;
        if (ramp >= 1) {
            envelope = std::min({double(i) / ramp, double(frames - 1 - i) / ramp, 1.0});
            envelope = std::max(envelope, 0.0);
        }
        double value = std::sin(2 * std::numbers::pi * frequency * double(i) / rate) * envelope *
                       tone.amplitude;
        for (std::uint32_t channel = 0; channel < format.channelCount; ++channel)
            buffer->sample(channel, i) = float(value);
    }
    return buffer;
}

} // namespace

SharedAudioBuffer makeChangeEarconBuffer(const AudioFormat& format) {
    return makeTone(format, {0.12, 0.005, 660, 880, 0.35});
}

SharedAudioBuffer makeAcknowledgmentBuffer(const AudioFormat& format) {
    return makeTone(format, {0.08, 0.004, 523.25, 523.25, 0.18});
}

} // namespace orvanta::earcons
