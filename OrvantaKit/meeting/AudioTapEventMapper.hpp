#pragma once

#include "OrvantaKit/meeting/AudioTapTypes.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvanta {

// What a running tap's owner must hear about: the process went away, or the devices
// (in order) it plays through are no longer those it had when the tap started.
namespace AudioTapEventMapper {

std::optional<AudioTapEvent> event(bool processExists,
                                   const std::vector<std::uint32_t>& startingDevices,
                                   const std::vector<std::uint32_t>& currentDevices);

} // namespace AudioTapEventMapper

} // namespace orvanta
