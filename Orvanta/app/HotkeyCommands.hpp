#pragma once

#include "Orvanta/hotkeys/HotkeyMap.hpp"
#include "Orvanta/hotkeys/HotkeyTable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {
class SettingsStore;
class SpeechOutputting;
} // namespace orvanta

namespace orvanta::app {

// The commands only the hot keys (and the matching D-Bus methods) offer: toggling
// automatic descriptions with a spoken confirmation, stepping the speech rate, speaking
// the shortcuts, and naming the keys another program holds. Main thread only.
class HotkeyCommands {
  public:
    struct Hooks {
        // The new automatic-descriptions state, for the coordinator and the menu's check.
        std::function<void(bool enabled)> autoDescribeChanged;
        // The speech rate multiplier in use; absent in stub mode (no real speech output).
        std::function<std::optional<float>()> speechRate;
        // Applies, persists and shows in the menu a new rate multiplier.
        std::function<void(float rate)> setSpeechRate;
        // A line for the log: an action the key settings left without a key.
        std::function<void(const std::string& line)> log;
    };
    // Takes the given keys system-wide (letting go of the earlier ones) and returns the
    // combinations another program holds.
    using Grab = std::function<std::vector<hotkeys::HotkeyBinding>(
        const std::vector<hotkeys::HotkeyAssignment>&)>;

    HotkeyCommands(std::shared_ptr<SettingsStore> settings,
                   std::shared_ptr<SpeechOutputting> speech,
                   std::vector<hotkeys::HotkeyAssignment> keys, Hooks hooks);

    // Stores the opposite of the automatic-descriptions setting and says the new state.
    void toggleAutoDescribe();
    // Moves the rate one table step and says "Faster." … "Slowest."; nothing in stub mode.
    void stepSpeechRate(hotkeys::RateStep step);
    // Speaks the shortcuts sentence for the keys in use: those the desktop assigned once
    // it has said which, else the grabbed ones.
    void speakShortcuts();
    // The keys a desktop service assigned (replacing any named before).
    void setDesktopTriggers(std::vector<hotkeys::DesktopTrigger> triggers);

    // The keys the grabber could not take.
    void setTakenKeys(std::vector<hotkeys::HotkeyBinding> taken);
    // Queued after the ready sentence: names the taken keys; a key is named at most once
    // per launch.
    void announceTakenKeys();
    // Reads the key settings again (the file was edited while Orvanta runs). When the keys
    // changed, grabs the new ones and, once the ready sentence has passed, names the taken
    // keys not named before in this launch. Returns whether the keys changed.
    bool reloadKeys(const Grab& grab);

    const std::vector<hotkeys::HotkeyAssignment>& keys() const { return keys_; }

  private:
    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<SpeechOutputting> speech_;
    std::vector<hotkeys::HotkeyAssignment> keys_;
    Hooks hooks_;
    void logUnassignedActions() const;
    void nameNewlyTakenKeys();

    std::optional<std::vector<hotkeys::DesktopTrigger>> desktopTriggers_;
    std::vector<hotkeys::HotkeyBinding> takenKeys_;
    std::vector<hotkeys::HotkeyBinding> namedTakenKeys_;
    bool readySentencePassed_ = false;
};

} // namespace orvanta::app
