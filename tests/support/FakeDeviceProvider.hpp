#pragma once

#include "OrvantaKit/speech/AudioOutputDeviceProviding.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::testing {

// Devices and listener results set by the test, which also fires the listeners.
class FakeDeviceProvider : public AudioOutputDeviceProviding {
  public:
    std::vector<AudioOutputDevice> availableOutputDevices() override;
    std::optional<AudioOutputDevice> systemDefaultOutputDevice() override;
    std::optional<std::uint32_t> audioObjectID(const std::string& uid) override;
    int addDefaultOutputDeviceListener(Listener listener) override;
    int addOutputDeviceListListener(Listener listener) override;
    void removeDefaultOutputDeviceListener() override;
    void removeOutputDeviceListListener() override;
    void fireDefaultChanged() { fire(defaultListener); }
    void fireListChanged() { fire(listListener); }

    std::mutex mutex;
    std::vector<AudioOutputDevice> devices;
    std::optional<AudioOutputDevice> systemDefault;
    std::map<std::string, std::uint32_t> ids;
    int defaultListenerStatus = 0;
    int listListenerStatus = 0;
    Listener defaultListener;
    Listener listListener;
    int removedListeners = 0;

  private:
    void fire(const Listener& installed);
};

} // namespace orvanta::testing
