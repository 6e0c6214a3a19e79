#include "OrvantaKit/speech/SampleConverter.hpp"

#include <samplerate.h>

#include <algorithm>

namespace orvanta {

std::unique_ptr<SampleConverter> SampleConverter::create(const AudioFormat& source,
                                                         const AudioFormat& target) {
    if (!source.isValid() || !target.isValid())
        return nullptr;
    int error = 0;
    SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, int(target.channelCount), &error);
    if (!state)
        return nullptr;
    return std::unique_ptr<SampleConverter>(new SampleConverter(source, target, state));
}

SampleConverter::SampleConverter(const AudioFormat& source, const AudioFormat& target, void* state)
    : source_(source), target_(target), state_(state) {}

SampleConverter::~SampleConverter() {
    src_delete(static_cast<SRC_STATE*>(state_));
}

void SampleConverter::convert(const AudioBuffer& input, AudioBuffer& output) {
    const std::uint32_t outChannels = target_.channelCount;
    const std::uint32_t inChannels = input.format.channelCount;
    // Channel mapping first, interleaved as libsamplerate wants it.
    std::vector<float> mapped(input.frameCount * outChannels);
    for (std::size_t frame = 0; frame < input.frameCount; ++frame) {
        for (std::uint32_t channel = 0; channel < outChannels; ++channel) {
            float value = 0;
            if (outChannels == 1 && inChannels > 1) {
                for (std::uint32_t c = 0; c < inChannels; ++c)
                    value += input.sample(c, frame);
                value /= float(inChannels);
            } else {
                value = input.sample(std::min(channel, inChannels - 1), frame);
            }
            mapped[frame * outChannels + channel] = value;
        }
    }

    std::vector<float> converted(output.frameCount * outChannels);
    SRC_DATA data{};
    data.data_in = mapped.data();
    data.input_frames = long(input.frameCount);
    data.data_out = converted.data();
    data.output_frames = long(output.frameCount);
    data.src_ratio = target_.sampleRate / input.format.sampleRate;
    data.end_of_input = 0;
    int error = src_process(static_cast<SRC_STATE*>(state_), &data);
    if (error != 0)
        throw AudioConversionError(src_strerror(error));

    AudioBuffer result(target_, std::size_t(data.output_frames_gen));
    for (std::size_t frame = 0; frame < result.frameCount; ++frame) {
        for (std::uint32_t channel = 0; channel < outChannels; ++channel)
            result.sample(channel, frame) = converted[frame * outChannels + channel];
    }
    output = std::move(result);
}

} // namespace orvanta
