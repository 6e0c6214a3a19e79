#include "OrvantaKit/speech/AudioFormat.hpp"

#include <cmath>

namespace orvanta {

std::string AudioFormat::description() const {
    return std::to_string(std::llround(sampleRate)) + "Hz/" + std::to_string(channelCount) + "ch/" +
           std::to_string(commonFormat) + "/" + (isInterleaved ? "interleaved" : "planar");
}

std::string AudioFormat::outputDescription() const {
    return std::to_string(std::llround(sampleRate)) + "Hz/" + std::to_string(channelCount) + "ch";
}

} // namespace orvanta
