/*
 * Carries out the hot keys' own commands against the settings store and speech output, reaching
 * the rest of the program only through the hooks. It keeps the keys another program holds and
 * those already spoken, so a reload after the ready sentence names only new ones. The constructor
 * logs at once every action left without a key.
 */
#include "Orvanta/app/HotkeyCommands.hpp"

#include "Orvanta/app/AppSettings.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/speech/SpeechSettings.hpp"

#include <algorithm>

namespace orvanta::app {

HotkeyCommands::HotkeyCommands(std::shared_ptr<SettingsStore> settings,
                               std::shared_ptr<SpeechOutputting> speech,
                               std::vector<hotkeys::HotkeyAssignment> keys, Hooks hooks)
    : settings_(std::move(settings)), speech_(std::move(speech)), keys_(std::move(keys)),
      hooks_(std::move(hooks)) {
    logUnassignedActions();
}

void HotkeyCommands::toggleAutoDescribe() {
    const FlagSetting& setting = appsettings::autoDescribeOnChange;
    // The read stores the default when the key holds no flag; the opposite of that value is then
    // stored.
    const bool enabled = !setting.read(*settings_);
    settings_->setBool(setting.key, enabled);
    if (hooks_.autoDescribeChanged)
        hooks_.autoDescribeChanged(enabled);
    speech_->speak(enabled ? "Automatic descriptions on" : "Automatic descriptions off",
                   SpeechQueueing::interrupt);
}

void HotkeyCommands::stepSpeechRate(hotkeys::RateStep step) {
    // Without a rate hook, or when it reports none, nothing is changed or said.
    std::optional<float> current = hooks_.speechRate ? hooks_.speechRate() : std::nullopt;
    if (!current)
        return;
    std::vector<float> options;
    for (const SpeechRateOption& option : SpeechSettings::rateOptions())
        options.push_back(option.multiplier);
    // The step moves within the multipliers of the speech settings' rate table; the result carries
    // both the new rate and its sentence.
    hotkeys::SteppedRate next = hotkeys::HotkeyMap::steppedRate(*current, step, options);
    if (hooks_.setSpeechRate)
        hooks_.setSpeechRate(next.rate);
    speech_->speak(next.announcement, SpeechQueueing::interrupt);
}

void HotkeyCommands::speakShortcuts() {
    speech_->speak(desktopTriggers_
                       ? hotkeys::HotkeyTable::desktopShortcutsSentence(*desktopTriggers_)
                       : hotkeys::HotkeyTable::shortcutsSentence(keys_),
                   SpeechQueueing::interrupt);
}

void HotkeyCommands::setDesktopTriggers(std::vector<hotkeys::DesktopTrigger> triggers) {
    desktopTriggers_ = std::move(triggers);
}

void HotkeyCommands::setTakenKeys(std::vector<hotkeys::HotkeyBinding> taken) {
    takenKeys_ = std::move(taken);
}

void HotkeyCommands::announceTakenKeys() {
    // Set first, so from now on reloadKeys() names newly taken keys itself.
    readySentencePassed_ = true;
    nameNewlyTakenKeys();
}

bool HotkeyCommands::reloadKeys(const Grab& grab) {
    std::vector<hotkeys::HotkeyAssignment> keys = hotkeys::HotkeyTable::assignments(*settings_);
    // Unchanged keys leave the grab and the taken keys as they are.
    if (keys == keys_)
        return false;
    keys_ = std::move(keys);
    logUnassignedActions();
    // The grab returns the full list of held keys, which replaces the earlier list.
    setTakenKeys(grab(keys_));
    // Before the ready sentence the launch's own announcement names them.
    if (readySentencePassed_)
        nameNewlyTakenKeys();
    return true;
}

void HotkeyCommands::nameNewlyTakenKeys() {
    // Compared against every key named before in this launch, so a key held, freed and held again
    // is not named a second time.
    std::vector<hotkeys::HotkeyBinding> newlyTaken;
    for (const hotkeys::HotkeyBinding& binding : takenKeys_)
        if (std::find(namedTakenKeys_.begin(), namedTakenKeys_.end(), binding) ==
            namedTakenKeys_.end())
            newlyTaken.push_back(binding);
    if (newlyTaken.empty())
        return;
    namedTakenKeys_.insert(namedTakenKeys_.end(), newlyTaken.begin(), newlyTaken.end());
    // Queued: it follows whatever Orvanta is saying.
    speech_->speak(hotkeys::HotkeyTable::takenKeysSentence(newlyTaken), SpeechQueueing::enqueue);
}

void HotkeyCommands::logUnassignedActions() const {
    // Without a log hook the unassigned actions are not even looked up.
    if (!hooks_.log)
        return;
    for (hotkeys::HotkeyAction action : hotkeys::HotkeyTable::unassignedActions(keys_))
        hooks_.log(
            "hot keys: " + hotkeys::HotkeyTable::settingsKey(action) + " has no key: its default " +
            hotkeys::HotkeyTable::defaultBinding(action).text() + " is set for another action");
}

} // namespace orvanta::app
