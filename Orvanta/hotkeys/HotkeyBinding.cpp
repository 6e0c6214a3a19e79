#include "Orvanta/hotkeys/HotkeyBinding.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace orvanta::hotkeys {
namespace {

// In the order the combination is written and spoken.
constexpr std::array<std::pair<HotkeyBinding::Modifier, const char*>, 4> modifierNames = {{
    {HotkeyBinding::super, "Super"},
    {HotkeyBinding::control, "Control"},
    {HotkeyBinding::alt, "Alt"},
    {HotkeyBinding::shift, "Shift"},
}};

constexpr std::array<const char*, 4> arrowKeys = {"Up", "Down", "Left", "Right"};

std::string trimmed(const std::string& text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::optional<HotkeyBinding::Modifier> modifierNamed(const std::string& name) {
    std::string lower = lowercased(name);
    if (lower == "ctrl")
        return HotkeyBinding::control;
    for (auto [modifier, modifierName] : modifierNames)
        if (lower == lowercased(modifierName))
            return modifier;
    return std::nullopt;
}

// The key's canonical name, or empty when it is not one the grabber knows.
std::string canonicalKey(const std::string& name) {
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return std::string(1, char(std::toupper(static_cast<unsigned char>(name[0]))));
    std::string lower = lowercased(name);
    for (const char* arrow : arrowKeys)
        if (lower == lowercased(arrow))
            return arrow;
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f' &&
        std::all_of(lower.begin() + 1, lower.end(), [](char c) { return std::isdigit(c); })) {
        int number = std::stoi(lower.substr(1));
        if (number >= 1 && number <= 12 && lower[1] != '0')
            return "F" + std::to_string(number);
    }
    return {};
}

} // namespace

std::optional<HotkeyBinding> HotkeyBinding::parse(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto plus = text.find('+', start);
        parts.push_back(trimmed(text.substr(start, plus - start)));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    if (parts.size() < 2)
        return std::nullopt;
    HotkeyBinding binding;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto modifier = modifierNamed(parts[i]);
        if (!modifier || (binding.modifiers & *modifier))
            return std::nullopt;
        binding.modifiers |= *modifier;
    }
    binding.key = canonicalKey(parts.back());
    if (binding.key.empty())
        return std::nullopt;
    return binding;
}

std::string HotkeyBinding::text() const {
    std::string result;
    for (auto [modifier, name] : modifierNames)
        if (modifiers & modifier)
            result += std::string(name) + "+";
    return result + key;
}

std::string HotkeyBinding::spokenName() const {
    std::string result;
    for (auto [modifier, name] : modifierNames)
        if (modifiers & modifier)
            result += std::string(name) + " ";
    bool arrow = std::find(arrowKeys.begin(), arrowKeys.end(), key) != arrowKeys.end();
    return result + key + (arrow ? " Arrow" : "");
}

} // namespace orvanta::hotkeys
