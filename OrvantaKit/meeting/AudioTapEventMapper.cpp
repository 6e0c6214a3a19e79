#include "OrvantaKit/meeting/AudioTapEventMapper.hpp"

namespace orvanta {

std::optional<AudioTapEvent>
AudioTapEventMapper::event(bool processExists, const std::vector<std::uint32_t>& startingDevices,
                           const std::vector<std::uint32_t>& currentDevices) {
    if (!processExists)
        return AudioTapEvent::processExited;
    if (startingDevices != currentDevices)
        return AudioTapEvent::deviceChanged;
    return std::nullopt;
}

} // namespace orvanta
