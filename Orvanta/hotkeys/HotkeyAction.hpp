#pragma once

#include <array>

namespace orvanta::hotkeys {

// What each global hot key does, in the order of the key table.
enum class HotkeyAction {
    describe,
    question,
    silence,
    transcript,
    toggleAutoDescribe,
    faster,
    slower,
    menu,
    shortcuts,
};

inline constexpr std::array<HotkeyAction, 9> allHotkeyActions = {
    HotkeyAction::describe,
    HotkeyAction::question,
    HotkeyAction::silence,
    HotkeyAction::transcript,
    HotkeyAction::toggleAutoDescribe,
    HotkeyAction::faster,
    HotkeyAction::slower,
    HotkeyAction::menu,
    HotkeyAction::shortcuts,
};

} // namespace orvanta::hotkeys
