#pragma once

#include "OrvantaKit/speech/SpeechSettings.hpp"

#include <optional>
#include <string>
#include <vector>

// Pure list logic behind the voice menu, the default voice and the volume steps.
namespace orvanta::speechvoices {

// Clamps to 25 ... 250 and snaps to the nearest step of 25, 50, 75, 100, 125, 150, 200,
// 250; a value half-way between two steps goes to the lower one.
float normalizeVolumePercentage(float percent);

// Best quality first, then by name (localised, case-insensitive), then by identifier.
// The sort is stable.
std::vector<SpeechVoiceDescriptor> sortedVoices(std::vector<SpeechVoiceDescriptor> voices);

// The language code of a locale such as "en_US.UTF-8" or "fr-CA", lower-cased;
// empty for "C", "POSIX" and empty locales.
std::string languageCode(const std::string& locale);

// The voices of the locale's language (all voices when none match), sorted.
std::vector<SpeechVoiceDescriptor> filteredVoices(const std::string& locale,
                                                  const std::vector<SpeechVoiceDescriptor>& voices);

// "System Default" first, then the filtered voices with "(Enhanced)"/"(Premium)" tags.
std::vector<SpeechVoiceMenuOption>
voiceMenuOptions(const std::string& locale, const std::vector<SpeechVoiceDescriptor>& voices);

std::optional<std::string> qualityTag(SpeechVoiceDescriptor::Quality quality);

std::optional<std::string> defaultVoiceIdentifier(const std::string& locale,
                                                  const std::vector<SpeechVoiceDescriptor>& voices);

// Equal ignoring case and diacritics, with no locale-specific rules.
bool namesMatchLoosely(const std::string& a, const std::string& b);

} // namespace orvanta::speechvoices
