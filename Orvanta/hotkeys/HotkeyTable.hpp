#pragma once

#include "Orvanta/hotkeys/HotkeyAction.hpp"
#include "Orvanta/hotkeys/HotkeyBinding.hpp"

#include <string>
#include <vector>

namespace orvanta {

class SettingsStore;

// One key in use: what it does and which combination triggers it.
struct HotkeyAssignment {
    HotkeyAction action;
    HotkeyBinding binding;

    bool operator==(const HotkeyAssignment&) const = default;
};

// The nine global hot keys: their settings, default combinations and the sentences
// that name them.
namespace HotkeyTable {

// "orvanta.hotkey.describe" … "orvanta.hotkey.shortcuts".
std::string settingsKey(HotkeyAction action);
// Super+Alt with D, Q, X, T, A, Up, Down, M, H.
HotkeyBinding defaultBinding(HotkeyAction action);

// The keys in use, in table order. A setting that is absent, not text, not a
// combination, or one an earlier key already uses, falls back to the default.
std::vector<HotkeyAssignment> assignments(const SettingsStore& settings);

// "Orvanta shortcuts: Super Alt D describes the shared window. …", naming the keys in use.
std::string shortcutsSentence(const std::vector<HotkeyAssignment>& assignments);

// "These Orvanta shortcuts are taken by another program: Super Alt D, Super Alt Q."
// Empty when no key is taken.
std::string takenKeysSentence(const std::vector<HotkeyBinding>& taken);

} // namespace HotkeyTable
} // namespace orvanta
