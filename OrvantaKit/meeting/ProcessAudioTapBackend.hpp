#pragma once

#include "OrvantaKit/meeting/AudioTapTypes.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvanta {

// The platform side of a process tap. Operations that may fail throw AudioTapError;
// teardown operations never fail.
class ProcessAudioTapBackend {
  public:
    using InputHandler = std::function<void(std::vector<AudioTapBuffer>)>;

    virtual ~ProcessAudioTapBackend() = default;

    virtual std::uint32_t createTap(std::uint32_t processObjectID, AudioTapMode mode) = 0;
    virtual std::string tapUID(std::uint32_t tapID) = 0;
    virtual std::uint32_t createPrivateAggregate(const std::string& tapUID) = 0;
    virtual AudioTapFormat tapFormat(std::uint32_t tapID) = 0;
    // The handler runs on the backend's audio thread.
    virtual std::uint64_t installInputHandler(std::uint32_t aggregateID,
                                              const AudioTapFormat& format,
                                              InputHandler handler) = 0;
    virtual void start(std::uint32_t aggregateID, std::uint64_t handlerID) = 0;
    virtual void stop(std::uint32_t aggregateID, std::uint64_t handlerID) = 0;
    virtual void removeInputHandler(std::uint32_t aggregateID, std::uint64_t handlerID) = 0;
    virtual void destroyAggregate(std::uint32_t aggregateID) = 0;
    virtual void destroyTap(std::uint32_t tapID) = 0;
    virtual bool processExists(std::uint32_t processObjectID) = 0;
    virtual std::vector<std::uint32_t> processDevices(std::uint32_t processObjectID) = 0;
};

} // namespace orvanta
