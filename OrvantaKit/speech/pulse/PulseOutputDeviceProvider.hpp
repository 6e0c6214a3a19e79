#pragma once

#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/speech/AudioOutputDeviceProviding.hpp"

#include <memory>
#include <mutex>

namespace orvanta {

// PulseAudio sinks as output devices: UID = sink name, name = its description, the
// object identifier = the sink index. Changes arrive through the context's subscription:
// a changed default sink, and sinks that appear or go away (all of them, when the
// server comes back after a crash).
class PulseOutputDeviceProvider : public AudioOutputDeviceProviding {
  public:
    explicit PulseOutputDeviceProvider(std::shared_ptr<PulseContext> context);
    ~PulseOutputDeviceProvider() override;

    std::vector<AudioOutputDevice> availableOutputDevices() override;
    std::optional<AudioOutputDevice> systemDefaultOutputDevice() override;
    std::optional<std::uint32_t> audioObjectID(const std::string& deviceUID) override;

    int addDefaultOutputDeviceListener(Listener listener) override;
    int addOutputDeviceListListener(Listener listener) override;
    void removeDefaultOutputDeviceListener() override;
    void removeOutputDeviceListListener() override;

    struct State; // shared with the subscription callbacks on the loop's thread

  private:
    int ensureSubscribed();

    std::shared_ptr<PulseContext> context_;
    std::shared_ptr<State> state_;
    int connectionListener_ = 0;
};

} // namespace orvanta
