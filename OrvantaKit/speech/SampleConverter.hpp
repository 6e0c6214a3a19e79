#pragma once

#include "OrvantaKit/speech/AudioFormat.hpp"

#include <memory>
#include <stdexcept>

namespace orvanta {

class AudioConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Converts a stream of buffers from one PCM format to another: channels are mapped
// (mono is spread, more channels are averaged down to mono) and the sample rate is
// changed with libsamplerate at its best quality. Keeps state between buffers.
class SampleConverter {
  public:
    // Null when no converter can be made for the pair.
    static std::unique_ptr<SampleConverter> create(const AudioFormat& source,
                                                   const AudioFormat& target);
    ~SampleConverter();
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    // Converts `input` into `output` (in the target format, its frame count = capacity)
    // and shrinks `output` to the frames produced. Throws AudioConversionError.
    void convert(const AudioBuffer& input, AudioBuffer& output);

  private:
    SampleConverter(const AudioFormat& source, const AudioFormat& target, void* state);

    AudioFormat source_;
    AudioFormat target_;
    void* state_; // SRC_STATE, for the target's channel count
};

} // namespace orvanta
