#include "Orvanta/app/HotkeyCommands.hpp"

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/speech/SpeechSettings.hpp"

namespace orvanta::app {
namespace {
constexpr const char* autoDescribeKey = "orvanta.autoDescribeOnChange";
}

HotkeyCommands::HotkeyCommands(std::shared_ptr<SettingsStore> settings,
                               std::shared_ptr<SpeechOutputting> speech,
                               std::vector<HotkeyAssignment> keys, Hooks hooks)
    : settings_(std::move(settings)), speech_(std::move(speech)), keys_(std::move(keys)),
      hooks_(std::move(hooks)) {}

void HotkeyCommands::toggleAutoDescribe() {
    bool enabled = !settings_->flag(autoDescribeKey);
    settings_->setBool(autoDescribeKey, enabled);
    if (hooks_.autoDescribeChanged)
        hooks_.autoDescribeChanged(enabled);
    speech_->speak(enabled ? "Automatic descriptions on" : "Automatic descriptions off",
                   SpeechQueueing::interrupt);
}

void HotkeyCommands::stepSpeechRate(RateStep step) {
    std::optional<float> current = hooks_.speechRate ? hooks_.speechRate() : std::nullopt;
    if (!current)
        return;
    std::vector<float> options;
    for (const SpeechRateOption& option : SpeechSettings::rateOptions())
        options.push_back(option.multiplier);
    SteppedRate next = HotkeyMap::steppedRate(*current, step, options);
    if (hooks_.setSpeechRate)
        hooks_.setSpeechRate(next.rate);
    speech_->speak(next.announcement, SpeechQueueing::interrupt);
}

void HotkeyCommands::speakShortcuts() {
    speech_->speak(HotkeyTable::shortcutsSentence(keys_), SpeechQueueing::interrupt);
}

void HotkeyCommands::setTakenKeys(std::vector<HotkeyBinding> taken) {
    takenKeys_ = std::move(taken);
}

void HotkeyCommands::announceTakenKeys() {
    if (takenKeysAnnounced_ || takenKeys_.empty())
        return;
    takenKeysAnnounced_ = true;
    speech_->speak(HotkeyTable::takenKeysSentence(takenKeys_), SpeechQueueing::enqueue);
}

} // namespace orvanta::app
