#pragma once

#include "Orvanta/hotkeys/HotkeyAction.hpp"
#include "Orvanta/hotkeys/HotkeyBinding.hpp"

#include <string>
#include <vector>

namespace orvanta {
class SettingsStore;
}

namespace orvanta::hotkeys {

// One key in use: what it does and which combination triggers it.
struct HotkeyAssignment {
    HotkeyAction action;
    HotkeyBinding binding;

    bool operator==(const HotkeyAssignment&) const = default;
};

// A key the desktop assigned to an action (a desktop's global shortcuts service), as the
// desktop describes it ("Meta+Alt+D", "Ctrl+Alt+D").
struct DesktopTrigger {
    HotkeyAction action;
    std::string description;

    bool operator==(const DesktopTrigger&) const = default;
};

// The nine global hot keys: their settings, default combinations and the sentences
// that name them.
namespace HotkeyTable {

// "orvanta.hotkey.describe" … "orvanta.hotkey.shortcuts".
std::string settingsKey(HotkeyAction action);
// "describes the shared window.": what the key does, as the shortcuts sentence says it.
std::string purpose(HotkeyAction action);
// Super+Alt with D, Q, X, T, A, Up, Down, M, H.
HotkeyBinding defaultBinding(HotkeyAction action);

// The keys in use, in table order. A key set in the settings wins over another row's
// default; of two settings naming one key, the earlier row keeps it. A setting that is
// absent, not text, not a combination or lost to an earlier row falls back to the
// default, and an action whose default a set key took has no key at all.
std::vector<HotkeyAssignment> assignments(const SettingsStore& settings);
// The actions `assignments` left without a key, in table order.
std::vector<HotkeyAction> unassignedActions(const std::vector<HotkeyAssignment>& assignments);

// "Orvanta shortcuts: Super Alt D describes the shared window. …", naming the keys in use.
std::string shortcutsSentence(const std::vector<HotkeyAssignment>& assignments);

// The shortcuts sentence for keys the desktop assigned: "Orvanta shortcuts: Control Alt D
// describes the shared window. …". Actions without a key are named after them:
// "These have no key yet: … Set them in the desktop's shortcut settings."
std::string desktopShortcutsSentence(const std::vector<DesktopTrigger>& triggers);
// A desktop's key description in spoken form: "Meta+Alt+Up" → "Super Alt Up Arrow".
std::string spokenTrigger(const std::string& description);

// "These Orvanta shortcuts are taken by another program: Super Alt D, Super Alt Q."
// Empty when no key is taken.
std::string takenKeysSentence(const std::vector<HotkeyBinding>& taken);

} // namespace HotkeyTable
} // namespace orvanta::hotkeys
