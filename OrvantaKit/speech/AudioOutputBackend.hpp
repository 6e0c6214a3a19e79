#pragma once

#include "OrvantaKit/speech/AudioFormat.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// Where the mixed audio goes: a sound-server stream, or nothing at real-time pace.
class AudioOutputBackend {
  public:
    // Fills `frames` interleaved frames in the format the output was started with.
    using RenderCallback = std::function<void(float* interleaved, std::size_t frames)>;

    virtual ~AudioOutputBackend() = default;

    // The device's format (the system default device when `deviceID` is absent);
    // 0 Hz or 0 channels when it cannot be read.
    virtual AudioFormat deviceFormat(std::optional<std::uint32_t> deviceID) = 0;
    // 0 when the device exists, else a negative status.
    virtual int checkDevice(std::uint32_t deviceID) = 0;
    // Starts pulling audio through `render` on a thread of the backend. Throws
    // AudioEngineError with a description.
    virtual void start(std::optional<std::uint32_t> deviceID, const AudioFormat& format,
                       RenderCallback render) = 0;
    // Stops pulling; `render` is not called once this returns.
    virtual void stop() = 0;
    // Stops pulling but keeps the output open (the sound server may let the device
    // sleep); a backend that cannot keep it open stops.
    virtual void pause() { stop(); }
    // Starts pulling again from an open paused output; false when there is none (the
    // output is then started anew).
    virtual bool resume() { return false; }
    // Why nothing can be heard even while running, or absent.
    virtual std::optional<std::string> unavailableReason() const = 0;
    // Called on the backend's thread when the running output changed by itself
    // (its device went away or the stream failed).
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

} // namespace orvanta
