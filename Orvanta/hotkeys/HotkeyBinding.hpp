#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta::hotkeys {

// One key combination: modifiers plus one key, written as in the settings file
// ("Super+Alt+D", "Super+Alt+Up").
struct HotkeyBinding {
    enum Modifier : std::uint8_t { shift = 1, control = 2, alt = 4, super = 8 };

    std::uint8_t modifiers = 0;
    // "A" … "Z", "0" … "9", "F1" … "F12", "Up", "Down", "Left", "Right".
    std::string key;

    // Modifier and key names ignore case and surrounding spaces; at least one modifier
    // is needed, since a plain key grabbed on the whole desktop would stop typing.
    static std::optional<HotkeyBinding> parse(const std::string& text);

    // "Super+Alt+D": the form the settings hold.
    std::string text() const;
    // "Super Alt D", "Super Alt Up Arrow": the form spoken to the user.
    std::string spokenName() const;

    bool operator==(const HotkeyBinding&) const = default;
};

} // namespace orvanta::hotkeys
