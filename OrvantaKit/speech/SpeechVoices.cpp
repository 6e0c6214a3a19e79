#include "OrvantaKit/speech/SpeechVoices.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>

namespace orvanta::speechvoices {
namespace {

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale,
                                            icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator)
        return nullptr;
    collator->setStrength(strength);
    return collator;
}

// The user's locale; the POSIX locale's collation is plain code-point order, which is
// not case-insensitive, so that one falls back to the root collation.
icu::Locale userCollationLocale() {
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string(locale.getVariant()) == "POSIX")
        return icu::Locale::getRoot();
    return locale;
}

int compareNames(const icu::Collator* collator, const std::string& a, const std::string& b) {
    if (!collator)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    auto result = collator->compareUTF8(a, b, status);
    if (U_FAILURE(status))
        return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

float normalizeVolumePercentage(float percent) {
    static constexpr std::array<float, 8> steps = {25, 50, 75, 100, 125, 150, 200, 250};
    float clamped = percent <= 25 ? 25 : percent > 250 ? 250 : percent;
    if (std::isnan(clamped))
        clamped = 25;
    float best = steps[0];
    for (float step : steps) {
        if (std::fabs(step - clamped) < std::fabs(best - clamped))
            best = step;
    }
    return best;
}

std::vector<SpeechVoiceDescriptor> sortedVoices(std::vector<SpeechVoiceDescriptor> voices) {
    // Localised, case-insensitive: the user's locale at secondary strength (accents count).
    auto collator = makeCollator(userCollationLocale(), icu::Collator::SECONDARY);
    std::stable_sort(voices.begin(), voices.end(), [&](const auto& a, const auto& b) {
        int rankA = SpeechVoiceDescriptor::rank(a.quality);
        int rankB = SpeechVoiceDescriptor::rank(b.quality);
        if (rankA != rankB)
            return rankA > rankB;
        int names = compareNames(collator.get(), a.name, b.name);
        if (names != 0)
            return names < 0;
        return a.identifier < b.identifier;
    });
    return voices;
}

std::string languageCode(const std::string& locale) {
    std::string code = locale.substr(0, locale.find_first_of("_-.@"));
    code = lowercased(code);
    if (code == "c" || code == "posix")
        return {};
    return code;
}

std::vector<SpeechVoiceDescriptor>
filteredVoices(const std::string& locale, const std::vector<SpeechVoiceDescriptor>& voices) {
    if (voices.empty())
        return {};
    std::string code = languageCode(locale);
    std::vector<SpeechVoiceDescriptor> kept;
    if (!code.empty()) {
        for (const auto& voice : voices) {
            std::string language = lowercased(voice.language);
            if (language == code || language.starts_with(code + "-"))
                kept.push_back(voice);
        }
    }
    return sortedVoices(kept.empty() ? voices : kept);
}

std::optional<std::string> qualityTag(SpeechVoiceDescriptor::Quality quality) {
    switch (quality) {
    case SpeechVoiceDescriptor::Quality::enhanced:
        return "Enhanced";
    case SpeechVoiceDescriptor::Quality::premium:
        return "Premium";
    default:
        return std::nullopt;
    }
}

std::vector<SpeechVoiceMenuOption>
voiceMenuOptions(const std::string& locale, const std::vector<SpeechVoiceDescriptor>& voices) {
    std::vector<SpeechVoiceMenuOption> options{{std::nullopt, "System Default"}};
    for (const auto& voice : filteredVoices(locale, voices)) {
        auto tag = qualityTag(voice.quality);
        options.push_back({voice.identifier, tag ? voice.name + " (" + *tag + ")" : voice.name});
    }
    return options;
}

std::optional<std::string>
defaultVoiceIdentifier(const std::string& locale,
                       const std::vector<SpeechVoiceDescriptor>& voices) {
    auto filtered = filteredVoices(locale, voices);
    if (filtered.empty())
        return std::nullopt;
    return filtered.front().identifier;
}

bool namesMatchLoosely(const std::string& a, const std::string& b) {
    auto collator = makeCollator(icu::Locale::getRoot(), icu::Collator::PRIMARY);
    if (!collator)
        return lowercased(a) == lowercased(b);
    return compareNames(collator.get(), a, b) == 0;
}

} // namespace orvanta::speechvoices
