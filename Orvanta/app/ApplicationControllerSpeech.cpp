// The speech submenus: voice, output device, rate and volume, each confirmed aloud and
// reopened on the chosen item so the user can keep adjusting.
#include "Orvanta/app/ApplicationController.hpp"
#include "Orvanta/app/SpeechMenuChoices.hpp"

namespace orvanta::app {

void ApplicationController::applySpeechSettings() {
    SpeechSettings& settings = composition_->speechSettings();
    settings = SpeechSettings(settings.voiceIdentifier, settings.rateMultiplier, settings.volume);
    composition_->speechSettingsStore().save(settings);
    if (auto output = composition_->components().spatialSpeechOutput()) {
        output->setVoiceIdentifier(settings.voiceIdentifier);
        output->setRateMultiplier(settings.rateMultiplier);
        output->setVolume(settings.volume);
    }
}

void ApplicationController::reopen(const char* submenu, const MenuItem& item) {
    onMain([submenu, action = item.action, value = item.value](ApplicationController& c) {
        c.shell()->reopenSubmenu(submenu, action, value);
    });
}

void ApplicationController::selectSpeechVoice(const MenuItem& item) {
    if (!isRealSpeech())
        return;
    const auto identifier = speechchoices::voiceIdentifier(item);
    composition_->speechSettings().voiceIdentifier = identifier;
    applySpeechSettings();
    refreshMenuState();
    speak(speechchoices::voicePreviewText(item.title, identifier), SpeechQueueing::interrupt);
    reopen(menu::voice, item);
}

void ApplicationController::selectSpeechOutputDevice(const MenuItem& item) {
    const std::string* key = item.textValue();
    if (!key)
        return;
    const bool systemDefault = *key == menu::systemDefaultOutputDevice;
    const auto selection = systemDefault ? SpeechOutputDeviceSelection::systemDefault()
                                         : SpeechOutputDeviceSelection::device(*key);
    composition_->speechOutputDeviceSelection() = selection;
    composition_->speechOutputDeviceStore().save(selection);
    if (auto output = composition_->components().spatialSpeechOutput())
        output->setOutputDeviceSelection(selection);
    refreshMenuState();
    speak(systemDefault ? "Output device set to system default"
                        : "Output device set to " + item.title,
          SpeechQueueing::interrupt);
    reopen(menu::outputDevice, item);
}

void ApplicationController::selectSpeechRate(const MenuItem& item) {
    if (!isRealSpeech())
        return;
    auto option = speechchoices::rateOption(item);
    if (!option)
        return;
    setSpeechRate(option->multiplier);
    speak(option->preview, SpeechQueueing::interrupt);
    reopen(menu::rate, item);
}

std::optional<float> ApplicationController::speechRate() const {
    if (!isRealSpeech())
        return std::nullopt;
    return composition_->speechSettings().rateMultiplier;
}

void ApplicationController::setSpeechRate(float rateMultiplier) {
    composition_->speechSettings().rateMultiplier = rateMultiplier;
    applySpeechSettings();
    refreshMenuState();
}

void ApplicationController::selectSpeechVolume(const MenuItem& item) {
    if (!isRealSpeech())
        return;
    auto option = speechchoices::volumeOption(item);
    if (!option)
        return;
    composition_->speechSettings().volume = option->value;
    applySpeechSettings();
    refreshMenuState();
    speak(option->preview, SpeechQueueing::interrupt);
    reopen(menu::volume, item);
}

} // namespace orvanta::app
