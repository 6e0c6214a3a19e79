#include "OrvantaKit/speech/SpeechSettings.hpp"

#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/speech/SpeechVoices.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace orvanta {
namespace {

std::string lowercasedLanguage(std::string language) {
    std::replace(language.begin(), language.end(), '_', '-');
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return language;
}

std::optional<std::string> bestIdentifier(const std::vector<SpeechVoiceDescriptor>& voices) {
    auto sorted = speechvoices::sortedVoices(voices);
    if (sorted.empty())
        return std::nullopt;
    return sorted.front().identifier;
}

} // namespace

SpeechVoiceDescriptor::Quality SpeechVoiceDescriptor::qualityFromNumber(int number) {
    switch (number) {
    case 1:
        return Quality::defaultQuality;
    case 2:
        return Quality::enhanced;
    case 3:
        return Quality::premium;
    default:
        return Quality::unknown;
    }
}

int SpeechVoiceDescriptor::rank(Quality quality) {
    switch (quality) {
    case Quality::premium:
        return 3;
    case Quality::enhanced:
        return 2;
    case Quality::defaultQuality:
        return 1;
    case Quality::unknown:
        break;
    }
    return 0;
}

bool shouldReopenMenu(SpeechSettingsMenuSelection selection) {
    return selection != SpeechSettingsMenuSelection::done;
}

std::optional<std::string> normalizedVoiceIdentifier(const std::optional<std::string>& identifier) {
    if (!identifier)
        return std::nullopt;
    std::string trimmed = text::trimmed(*identifier);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

float clampedRateMultiplier(float multiplier) {
    if (std::isnan(multiplier) || multiplier <= SpeechSettings::minimumRateMultiplier)
        return SpeechSettings::minimumRateMultiplier;
    if (multiplier > SpeechSettings::maximumRateMultiplier)
        return SpeechSettings::maximumRateMultiplier;
    return multiplier;
}

SpeechSettings::SpeechSettings(std::optional<std::string> voiceIdentifier, float rateMultiplier,
                               float volume)
    : voiceIdentifier(normalizedVoiceIdentifier(voiceIdentifier)),
      rateMultiplier(clampedRateMultiplier(rateMultiplier)),
      volume(speechvoices::normalizeVolumePercentage(volume)) {}

const std::vector<SpeechRateOption>& SpeechSettings::rateOptions() {
    static const std::vector<SpeechRateOption> options = {
        {"Slower", 0.8f, "Rate set slower"},
        {"Normal", 1.0f, "Rate set normal"},
        {"Faster", 1.25f, "Rate set faster"},
        {"Fastest", 1.5f, "Rate set fastest"},
    };
    return options;
}

const std::vector<SpeechVolumeOption>& SpeechSettings::volumeOptions() {
    static const std::vector<SpeechVolumeOption> options = {
        {"25%", 25, "Volume 25 percent"},    {"50%", 50, "Volume 50 percent"},
        {"75%", 75, "Volume 75 percent"},    {"100%", 100, "Volume 100 percent"},
        {"125%", 125, "Volume 125 percent"}, {"150%", 150, "Volume 150 percent"},
        {"200%", 200, "Volume 200 percent"}, {"250%", 250, "Volume 250 percent"},
    };
    return options;
}

std::optional<std::string>
SpeechSettings::preferredDefaultVoice(const std::vector<SpeechVoiceDescriptor>& voices) {
    std::vector<SpeechVoiceDescriptor> usable;
    for (const auto& voice : voices) {
        if (!text::trimmed(voice.identifier).empty())
            usable.push_back(voice);
    }
    std::vector<SpeechVoiceDescriptor> usEnglish;
    for (const auto& voice : usable) {
        if (lowercasedLanguage(voice.language) == "en-us")
            usEnglish.push_back(voice);
    }

    std::vector<SpeechVoiceDescriptor> better;
    for (const auto& voice : usEnglish) {
        if (voice.quality == SpeechVoiceDescriptor::Quality::enhanced ||
            voice.quality == SpeechVoiceDescriptor::Quality::premium)
            better.push_back(voice);
    }
    if (auto best = bestIdentifier(better))
        return best;

    for (const char* name : {"Samantha", "Alex"}) {
        std::vector<SpeechVoiceDescriptor> named;
        for (const auto& voice : usable) {
            if (speechvoices::namesMatchLoosely(voice.name, name))
                named.push_back(voice);
        }
        if (auto best = bestIdentifier(named))
            return best;
    }
    return bestIdentifier(usEnglish);
}

} // namespace orvanta
