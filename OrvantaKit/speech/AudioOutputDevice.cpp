#include "OrvantaKit/speech/AudioOutputDevice.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

namespace orvanta {

SpeechOutputDeviceSelection
SpeechOutputDeviceSelection::fromDeviceUID(const std::optional<std::string>& uid) {
    if (!uid)
        return systemDefault();
    std::string trimmed = text::trimmed(*uid);
    if (trimmed.empty())
        return systemDefault();
    return device(trimmed);
}

std::optional<SpeechOutputDeviceResolution> SpeechOutputDeviceSelector::resolve(
    const SpeechOutputDeviceSelection& selection,
    const std::vector<AudioOutputDevice>& availableDevices,
    const std::optional<AudioOutputDevice>& systemDefaultDevice) const {
    if (auto uid = selection.deviceUID()) {
        for (const auto& device : availableDevices) {
            if (device.uid == *uid)
                return SpeechOutputDeviceResolution{.device = device, .isFallback = false};
        }
    }
    if (systemDefaultDevice)
        return SpeechOutputDeviceResolution{*systemDefaultDevice, !selection.isSystemDefault()};
    return std::nullopt;
}

void sortDevicesByName(std::vector<AudioOutputDevice>& devices) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(
        std::string(icu::Locale::getDefault().getVariant()) == "POSIX" ? icu::Locale::getRoot()
                                                                       : icu::Locale::getDefault(),
        status));
    if (U_SUCCESS(status) && collator)
        collator->setStrength(icu::Collator::SECONDARY);
    else
        collator.reset();
    std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
        if (!collator)
            return a.name < b.name;
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, compareStatus) == UCOL_LESS;
    });
}

} // namespace orvanta
