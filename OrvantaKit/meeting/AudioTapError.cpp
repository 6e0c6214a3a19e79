#include "OrvantaKit/meeting/AudioTapError.hpp"

namespace orvanta {

AudioTapError::AudioTapError(Kind kind, std::string operation, std::int32_t status,
                             const std::string& description)
    : std::runtime_error(description), kind_(kind), operation_(std::move(operation)),
      status_(status) {}

AudioTapError AudioTapError::coreAudio(std::string operation, std::int32_t status) {
    std::string description =
        operation + " failed. Core Audio status: " + std::to_string(status) + ".";
    return AudioTapError(Kind::coreAudio, std::move(operation), status, description);
}

AudioTapError AudioTapError::invalidFormat() {
    return AudioTapError(Kind::invalidFormat, {}, 0,
                         "The process tap supplied an invalid audio format.");
}

} // namespace orvanta
