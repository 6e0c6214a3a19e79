#include "Orvanta/hotkeys/HotkeyTable.hpp"

#include "OrvantaKit/core/SettingsStore.hpp"

#include <algorithm>

namespace orvanta::HotkeyTable {
namespace {

struct Row {
    HotkeyAction action;
    const char* settingName;
    const char* defaultKey;
    const char* purpose; // completes the key's sentence in the shortcuts text
};

constexpr Row rows[] = {
    {HotkeyAction::describe, "describe", "D", "describes the shared window."},
    {HotkeyAction::question, "question", "Q", "asks about the current frame."},
    {HotkeyAction::silence, "silence", "X", "silences speech."},
    {HotkeyAction::transcript, "transcript", "T", "opens the transcript."},
    {HotkeyAction::toggleAutoDescribe, "toggleAutoDescribe", "A",
     "toggles automatic descriptions."},
    {HotkeyAction::faster, "faster", "Up", "makes speech faster."},
    {HotkeyAction::slower, "slower", "Down", "makes speech slower."},
    {HotkeyAction::menu, "menu", "M", "opens the Orvanta menu."},
    {HotkeyAction::shortcuts, "shortcuts", "H", "hears all shortcuts."},
};

const Row& rowFor(HotkeyAction action) {
    return *std::find_if(std::begin(rows), std::end(rows),
                         [&](const Row& row) { return row.action == action; });
}

} // namespace

std::string settingsKey(HotkeyAction action) {
    return std::string("orvanta.hotkey.") + rowFor(action).settingName;
}

HotkeyBinding defaultBinding(HotkeyAction action) {
    return {HotkeyBinding::super | HotkeyBinding::alt, rowFor(action).defaultKey};
}

std::vector<HotkeyAssignment> assignments(const SettingsStore& settings) {
    std::vector<HotkeyAssignment> result;
    auto inUse = [&](const HotkeyBinding& binding) {
        return std::any_of(result.begin(), result.end(),
                           [&](const HotkeyAssignment& a) { return a.binding == binding; });
    };
    for (const Row& row : rows) {
        HotkeyBinding binding = defaultBinding(row.action);
        if (auto text = settings.stringValue(settingsKey(row.action)))
            if (auto parsed = HotkeyBinding::parse(*text); parsed && !inUse(*parsed))
                binding = *parsed;
        result.push_back({row.action, binding});
    }
    return result;
}

std::string shortcutsSentence(const std::vector<HotkeyAssignment>& assignments) {
    std::string sentence = "Orvanta shortcuts:";
    for (const HotkeyAssignment& assignment : assignments)
        sentence += " " + assignment.binding.spokenName() + " " + rowFor(assignment.action).purpose;
    return sentence;
}

std::string takenKeysSentence(const std::vector<HotkeyBinding>& taken) {
    if (taken.empty())
        return {};
    std::string sentence = "These Orvanta shortcuts are taken by another program: ";
    for (std::size_t i = 0; i < taken.size(); ++i)
        sentence += (i ? ", " : "") + taken[i].spokenName();
    return sentence + ".";
}

} // namespace orvanta::HotkeyTable
