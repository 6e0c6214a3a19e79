/*
 * Maps a chosen item of the speech submenus back to the setting it stands for, and builds the line
 * spoken to preview a voice.
 */
#include "Orvanta/app/SpeechMenuChoices.hpp"

#include "Orvanta/app/StatusMenuModel.hpp"
#include "OrvantaKit/core/Text.hpp"

#include <cmath>
#include <sstream>

namespace orvanta::app::speechchoices {
namespace {

// Compares the item's number with the member that `field` points to, within 0.001, and returns the
// first such option in list order; an item without a number matches nothing.
template <typename Option, typename Field>
std::optional<Option> optionMatching(const MenuItem& item, const std::vector<Option>& options,
                                     Field field) {
    const double* number = item.numberValue();
    if (!number)
        return std::nullopt;
    for (const auto& option : options)
        if (std::fabs(option.*field - *number) < 0.001)
            return option;
    return std::nullopt;
}

} // namespace

std::optional<std::string> voiceIdentifier(const MenuItem& item) {
    const std::string* text = item.textValue();
    if (!text || *text == menu::systemDefaultVoice)
        return std::nullopt;
    return *text;
}

std::string voicePreviewText(const std::string& title,
                             const std::optional<std::string>& identifier) {
    if (!identifier)
        return "System voice selected";
    // Without a "(" find gives npos and substr keeps the whole title; a blank title reads no word
    // and falls back to "voice".
    std::istringstream words(text::trimmed(title.substr(0, title.find('('))));
    std::string word;
    if (!(words >> word))
        word = "voice";
    return "This is " + word;
}

std::optional<SpeechRateOption> rateOption(const MenuItem& item) {
    return optionMatching(item, SpeechSettings::rateOptions(), &SpeechRateOption::multiplier);
}

std::optional<SpeechVolumeOption> volumeOption(const MenuItem& item) {
    return optionMatching(item, SpeechSettings::volumeOptions(), &SpeechVolumeOption::value);
}

} // namespace orvanta::app::speechchoices
