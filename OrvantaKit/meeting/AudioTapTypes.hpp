#pragma once

#include <cstdint>
#include <vector>

namespace orvanta {

enum class AudioTapMode {
    observe,  // the process keeps playing normally
    muteOnTap // the process's own output is muted while tapped
};

// The sample format of a tap's buffers.
struct AudioTapFormat {
    std::uint32_t channelCount = 0;
    double sampleRate = 0; // Hz
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    bool operator==(const AudioTapFormat&) const = default;
};

// A copy of one buffer of tapped audio.
struct AudioTapBuffer {
    std::vector<std::uint8_t> data;
    std::uint32_t frameCount = 0; // bytes ÷ the format's bytesPerFrame, 0 when that is 0
    // Which of the process's streams the bytes belong to, where a backend records the
    // streams one by one (a PulseAudio sink input); 0 where it delivers one mix.
    std::uint32_t streamID = 0;
    bool operator==(const AudioTapBuffer&) const = default;
};

enum class AudioTapEvent { processExited, deviceChanged };

enum class AudioTapState { idle, running, stopped };

} // namespace orvanta
