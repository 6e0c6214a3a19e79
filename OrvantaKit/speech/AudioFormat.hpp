#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {

// Where an output channel's speaker stands, as far as panning cares: the front pair,
// the other speakers of each side (rear, side), and the rest (centre, LFE, height).
enum class SpeakerPosition : std::uint8_t { frontLeft, frontRight, left, right, other };

// The identity of a PCM format. Samples are always 32-bit floats in memory; the
// sample-format code keeps the numbering the logs use (1 = 32-bit float).
struct AudioFormat {
    static constexpr unsigned float32FormatCode = 1;

    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    unsigned commonFormat = float32FormatCode;
    bool isInterleaved = false;
    // One per channel for outputs wider than stereo; empty: mono, or left then right.
    std::vector<SpeakerPosition> speakers;

    // The standard format: 32-bit float, non-interleaved.
    static AudioFormat standard(double sampleRate, std::uint32_t channelCount) {
        return AudioFormat{.sampleRate = sampleRate,
                           .channelCount = channelCount,
                           .commonFormat = float32FormatCode,
                           .isInterleaved = false,
                           .speakers = {}};
    }
    bool isValid() const { return sampleRate > 0 && channelCount != 0; }

    // "44100Hz/1ch/1/planar"
    std::string description() const;
    // "48000Hz/2ch", as the engine logs a hardware format.
    std::string outputDescription() const;

    bool operator==(const AudioFormat&) const = default;
};

// A block of PCM audio. Non-interleaved buffers keep each channel's frames together.
struct AudioBuffer {
    AudioFormat format;
    std::size_t frameCount = 0;
    std::vector<float> samples; // frameCount * channelCount values

    AudioBuffer() = default;
    AudioBuffer(AudioFormat format, std::size_t frameCount)
        : format(format), frameCount(frameCount), samples(frameCount * format.channelCount) {}

    float sample(std::uint32_t channel, std::size_t frame) const {
        return format.isInterleaved ? samples[frame * format.channelCount + channel]
                                    : samples[channel * frameCount + frame];
    }
    float& sample(std::uint32_t channel, std::size_t frame) {
        return format.isInterleaved ? samples[frame * format.channelCount + channel]
                                    : samples[channel * frameCount + frame];
    }
};

using SharedAudioBuffer = std::shared_ptr<const AudioBuffer>;

} // namespace orvanta
