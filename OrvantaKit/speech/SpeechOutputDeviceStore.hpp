#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/speech/AudioOutputDevice.hpp"

#include <memory>

namespace orvanta {

// The persisted output-device choice; systemDefault is stored as the key's absence.
class SpeechOutputDeviceStore {
  public:
    static constexpr const char* deviceUIDDefaultsKey = "orvanta.speech.outputDeviceUID";

    explicit SpeechOutputDeviceStore(std::shared_ptr<SettingsStore> userDefaults)
        : userDefaults_(std::move(userDefaults)) {}

    SpeechOutputDeviceSelection load() const {
        return SpeechOutputDeviceSelection::fromDeviceUID(
            userDefaults_->stringValue(deviceUIDDefaultsKey));
    }

    void save(const SpeechOutputDeviceSelection& selection) const {
        if (auto uid = selection.deviceUID())
            userDefaults_->setString(deviceUIDDefaultsKey, *uid);
        else
            userDefaults_->remove(deviceUIDDefaultsKey);
    }

  private:
    std::shared_ptr<SettingsStore> userDefaults_;
};

} // namespace orvanta
