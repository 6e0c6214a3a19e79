#include "OrvantaKit/speech/SpeechSettingsStore.hpp"

#include "OrvantaKit/speech/SpeechVoices.hpp"

namespace orvanta {

SpeechSettingsStore::SpeechSettingsStore(std::shared_ptr<SettingsStore> userDefaults)
    : userDefaults_(std::move(userDefaults)) {}

SpeechSettings
SpeechSettingsStore::load(const std::vector<SpeechVoiceDescriptor>& availableVoices) const {
    bool hasVoice = userDefaults_->contains(voiceIdentifierDefaultsKey);
    bool hasVolume = userDefaults_->contains(volumeDefaultsKey);
    if (!hasVoice && !hasVolume) {
        SpeechSettings settings(SpeechSettings::preferredDefaultVoice(availableVoices),
                                SpeechSettings::defaultRateMultiplier,
                                SpeechSettings::defaultVolume);
        save(settings);
        return settings;
    }

    // A value that is no number ("NaN", "loud") is as good as none: the default.
    const float volume = float(
        userDefaults_->doubleValue(volumeDefaultsKey).value_or(SpeechSettings::defaultVolume));
    auto voice = userDefaults_->stringValue(voiceIdentifierDefaultsKey);
    float rate = SpeechSettings::defaultRateMultiplier;
    if (userDefaults_->contains(rateMultiplierDefaultsKey))
        rate = float(userDefaults_->doubleValue(rateMultiplierDefaultsKey).value_or(0));

    SpeechSettings settings;
    settings.voiceIdentifier = normalizedVoiceIdentifier(voice);
    settings.rateMultiplier = clampedRateMultiplier(rate);
    // Older versions stored the volume as a fraction of full scale.
    settings.volume =
        speechvoices::normalizeVolumePercentage(volume >= 0 && volume <= 1 ? volume * 100 : volume);
    return settings;
}

void SpeechSettingsStore::save(const SpeechSettings& settings) const {
    if (auto voice = normalizedVoiceIdentifier(settings.voiceIdentifier))
        userDefaults_->setString(voiceIdentifierDefaultsKey, *voice);
    else
        userDefaults_->remove(voiceIdentifierDefaultsKey);
    userDefaults_->setDouble(rateMultiplierDefaultsKey,
                             double(clampedRateMultiplier(settings.rateMultiplier)));
    userDefaults_->setDouble(volumeDefaultsKey,
                             double(speechvoices::normalizeVolumePercentage(settings.volume)));
}

} // namespace orvanta
