#pragma once

#include "Orvanta/app/MenuItem.hpp"
#include "OrvantaKit/speech/SpeechSettings.hpp"

#include <optional>
#include <string>

namespace orvanta::app {

// The rules behind a choice in the speech submenus.
namespace speechchoices {

// The voice an item stands for; none for "System Default" or a value that is not text.
std::optional<std::string> voiceIdentifier(const MenuItem& item);

// "System voice selected" without an identifier, otherwise "This is " and the first word
// of the title before any "(": 'Ava (Premium)' gives "This is Ava".
std::string voicePreviewText(const std::string& title,
                             const std::optional<std::string>& identifier);

// The rate or volume entry an item's number stands for (within 0.001), if any.
std::optional<SpeechRateOption> rateOption(const MenuItem& item);
std::optional<SpeechVolumeOption> volumeOption(const MenuItem& item);

} // namespace speechchoices
} // namespace orvanta::app
