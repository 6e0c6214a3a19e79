#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// One voice of the synthesizer, described without the synthesizer's own types.
struct SpeechVoiceDescriptor {
    enum class Quality { defaultQuality, enhanced, premium, unknown };

    std::string identifier;
    std::string name;
    std::string language; // as reported, normally "en-US"; "en_US" is tolerated
    Quality quality = Quality::defaultQuality;

    // 1 default, 2 enhanced, 3 premium, anything else unknown.
    static Quality qualityFromNumber(int number);
    // premium 3, enhanced 2, default 1, unknown 0.
    static int rank(Quality quality);

    bool operator==(const SpeechVoiceDescriptor&) const = default;
};

struct SpeechVoiceMenuOption {
    std::optional<std::string> identifier; // absent for "System Default"
    std::string title;

    bool operator==(const SpeechVoiceMenuOption&) const = default;
};

enum class SpeechSettingsMenuSelection { voice, outputDevice, rate, volume, done };

// True for every selection but `done`: the menu reopens so the user can keep adjusting.
bool shouldReopenMenu(SpeechSettingsMenuSelection selection);

struct SpeechRateOption {
    std::string title;
    float multiplier;
    std::string preview;
};

struct SpeechVolumeOption {
    std::string title;
    float value; // percent
    std::string preview;
};

// The user's speech preferences. The constructor normalises every field.
struct SpeechSettings {
    static constexpr float defaultVolume = 100;
    static constexpr float defaultRateMultiplier = 1.0f;
    static constexpr float minimumRateMultiplier = 0.5f;
    static constexpr float maximumRateMultiplier = 2.0f;

    SpeechSettings(std::optional<std::string> voiceIdentifier = std::nullopt,
                   float rateMultiplier = defaultRateMultiplier, float volume = defaultVolume);

    std::optional<std::string> voiceIdentifier;
    float rateMultiplier;
    float volume;

    static const std::vector<SpeechRateOption>& rateOptions();
    static const std::vector<SpeechVolumeOption>& volumeOptions();

    // The voice a first launch picks: an enhanced or premium US-English voice, else one
    // named Samantha or Alex, else any US-English voice, else none (the synthesizer's own).
    static std::optional<std::string>
    preferredDefaultVoice(const std::vector<SpeechVoiceDescriptor>& voices);

    bool operator==(const SpeechSettings&) const = default;
};

// Trimmed of white space and newlines; empty becomes absent.
std::optional<std::string> normalizedVoiceIdentifier(const std::optional<std::string>& identifier);
float clampedRateMultiplier(float multiplier);

} // namespace orvanta
