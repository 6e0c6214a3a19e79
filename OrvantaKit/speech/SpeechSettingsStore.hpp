#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/speech/SpeechSettings.hpp"

#include <memory>
#include <vector>

namespace orvanta {

// Reads and writes the speech settings in the settings store.
class SpeechSettingsStore {
  public:
    static constexpr const char* voiceIdentifierDefaultsKey = "orvanta.speech.voiceIdentifier";
    static constexpr const char* rateMultiplierDefaultsKey = "orvanta.speech.rateMultiplier";
    static constexpr const char* volumeDefaultsKey = "orvanta.speech.volume";

    explicit SpeechSettingsStore(std::shared_ptr<SettingsStore> userDefaults);

    // A first launch (neither voice nor volume stored) picks the preferred default voice
    // from `availableVoices` and saves the defaults; otherwise nothing is written.
    SpeechSettings load(const std::vector<SpeechVoiceDescriptor>& availableVoices) const;
    void save(const SpeechSettings& settings) const;

  private:
    std::shared_ptr<SettingsStore> userDefaults_;
};

} // namespace orvanta
