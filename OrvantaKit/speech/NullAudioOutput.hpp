#pragma once

#include "OrvantaKit/speech/AudioOutputBackend.hpp"
#include "OrvantaKit/speech/AudioOutputDeviceProviding.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvanta {

// Plays into nothing at real-time pace, so that speech bookkeeping and completion work
// on a machine without a sound server. `reason` says why there is no sound.
class NullAudioOutput : public AudioOutputBackend {
  public:
    explicit NullAudioOutput(std::string reason);
    ~NullAudioOutput() override;

    AudioFormat deviceFormat(std::optional<std::uint32_t> deviceID) override;
    int checkDevice(std::uint32_t deviceID) override;
    void start(std::optional<std::uint32_t> deviceID, const AudioFormat& format,
               RenderCallback render) override;
    void stop() override;
    std::optional<std::string> unavailableReason() const override { return reason_; }
    void setConfigurationChangeHandler(std::function<void()>) override {}

  private:
    void run(AudioFormat format, RenderCallback render);

    std::string reason_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// No devices and no default: what a machine without a sound server offers.
class NullOutputDeviceProvider : public AudioOutputDeviceProviding {
  public:
    std::vector<AudioOutputDevice> availableOutputDevices() override { return {}; }
    std::optional<AudioOutputDevice> systemDefaultOutputDevice() override { return std::nullopt; }
    std::optional<std::uint32_t> audioObjectID(const std::string&) override { return std::nullopt; }
    int addDefaultOutputDeviceListener(Listener) override { return 0; }
    int addOutputDeviceListListener(Listener) override { return 0; }
    void removeDefaultOutputDeviceListener() override {}
    void removeOutputDeviceListListener() override {}
};

} // namespace orvanta
