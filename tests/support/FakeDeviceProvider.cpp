#include "tests/support/FakeDeviceProvider.hpp"

namespace orvanta::testing {

std::vector<AudioOutputDevice> FakeDeviceProvider::availableOutputDevices() {
    std::lock_guard lock(mutex);
    return devices;
}

std::optional<AudioOutputDevice> FakeDeviceProvider::systemDefaultOutputDevice() {
    std::lock_guard lock(mutex);
    return systemDefault;
}

std::optional<std::uint32_t> FakeDeviceProvider::audioObjectID(const std::string& uid) {
    std::lock_guard lock(mutex);
    auto found = ids.find(uid);
    return found == ids.end() ? std::nullopt : std::optional(found->second);
}

int FakeDeviceProvider::addDefaultOutputDeviceListener(Listener listener) {
    std::lock_guard lock(mutex);
    defaultListener = std::move(listener);
    return defaultListenerStatus;
}

int FakeDeviceProvider::addOutputDeviceListListener(Listener listener) {
    std::lock_guard lock(mutex);
    listListener = std::move(listener);
    return listListenerStatus;
}

void FakeDeviceProvider::removeDefaultOutputDeviceListener() {
    std::lock_guard lock(mutex);
    ++removedListeners;
}

void FakeDeviceProvider::removeOutputDeviceListListener() {
    std::lock_guard lock(mutex);
    ++removedListeners;
}

void FakeDeviceProvider::fire(const Listener& installed) {
    Listener listener;
    {
        std::lock_guard lock(mutex);
        listener = installed;
    }
    listener();
}

} // namespace orvanta::testing
