#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvanta {

// An output device: on PulseAudio a sink, uid = sink name, name = its description.
struct AudioOutputDevice {
    std::string uid;
    std::string name;

    bool operator==(const AudioOutputDevice&) const = default;
};

// What the user chose: one device by UID, or whatever the system default is.
class SpeechOutputDeviceSelection {
  public:
    static SpeechOutputDeviceSelection systemDefault() { return SpeechOutputDeviceSelection(); }
    static SpeechOutputDeviceSelection device(std::string uid) {
        return SpeechOutputDeviceSelection(std::move(uid));
    }
    // Trimmed; absent or blank gives systemDefault.
    static SpeechOutputDeviceSelection fromDeviceUID(const std::optional<std::string>& uid);

    bool isSystemDefault() const { return !uid_; }
    // The UID for a device selection, absent for systemDefault.
    const std::optional<std::string>& deviceUID() const { return uid_; }

    bool operator==(const SpeechOutputDeviceSelection&) const = default;

  private:
    SpeechOutputDeviceSelection() = default;
    explicit SpeechOutputDeviceSelection(std::string uid) : uid_(std::move(uid)) {}
    std::optional<std::string> uid_;
};

struct SpeechOutputDeviceResolution {
    AudioOutputDevice device;
    bool isFallback = false; // a specific device was asked for, the default is used instead

    bool operator==(const SpeechOutputDeviceResolution&) const = default;
};

// The resolution rule: the asked-for device when present, else the system default.
struct SpeechOutputDeviceSelector {
    std::optional<SpeechOutputDeviceResolution>
    resolve(const SpeechOutputDeviceSelection& selection,
            const std::vector<AudioOutputDevice>& availableDevices,
            const std::optional<AudioOutputDevice>& systemDefaultDevice) const;
};

// Sorts by name with a localised, case-insensitive comparison; equal names keep their order.
void sortDevicesByName(std::vector<AudioOutputDevice>& devices);

} // namespace orvanta
