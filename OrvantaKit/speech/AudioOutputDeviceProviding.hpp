#pragma once

#include "OrvantaKit/speech/AudioOutputDevice.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvanta {

// Device enumeration and change notifications of the sound system.
class AudioOutputDeviceProviding {
  public:
    using Listener = std::function<void()>;

    virtual ~AudioOutputDeviceProviding() = default;

    // Sorted by name (localised, case-insensitive); equal names keep the system's order.
    virtual std::vector<AudioOutputDevice> availableOutputDevices() = 0;
    virtual std::optional<AudioOutputDevice> systemDefaultOutputDevice() = 0;
    // The sound system's own number for the device (a PulseAudio sink index).
    virtual std::optional<std::uint32_t> audioObjectID(const std::string& deviceUID) = 0;

    // Listeners for a changed default device and a changed device list, called on a
    // thread of the sound system. Each returns 0 or a negative failure status.
    virtual int addDefaultOutputDeviceListener(Listener listener) = 0;
    virtual int addOutputDeviceListListener(Listener listener) = 0;
    virtual void removeDefaultOutputDeviceListener() = 0;
    virtual void removeOutputDeviceListListener() = 0;
};

} // namespace orvanta
