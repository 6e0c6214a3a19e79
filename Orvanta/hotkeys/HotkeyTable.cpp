/*
 * Keeps one table of hot key actions, each with its setting name, default key and spoken purpose,
 * and builds from it the keys in use and the sentences Orvanta speaks about them. assignments
 * resolves the user's settings against the defaults. The sentence builders then take its result,
 * the grabber's list of taken bindings, or the desktop's triggers. Table order decides the order
 * of the assignments and of every sentence that walks the table.
 */
#include "Orvanta/hotkeys/HotkeyTable.hpp"

#include "OrvantaKit/core/SettingsStore.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace orvanta::hotkeys::HotkeyTable {
namespace {

// One table entry. settingName is the last part of the settings key, and the portal also uses it
// as the shortcut identifier.
struct Row {
    HotkeyAction action;
    const char* settingName;
    const char* defaultKey;
    const char* purpose; // completes the key's sentence in the shortcuts text
};

// Row order is the priority order in assignments: when two settings name the same key, the earlier
// row gets it.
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

// The found row is dereferenced without a check, so the action passed in must be one of the rows
// below.
const Row& rowFor(HotkeyAction action) {
    return *std::find_if(std::begin(rows), std::end(rows),
                         [&](const Row& row) { return row.action == action; });
}

} // namespace

std::string settingsKey(HotkeyAction action) {
    return std::string("orvanta.hotkey.") + rowFor(action).settingName;
}

std::string purpose(HotkeyAction action) {
    return rowFor(action).purpose;
}

HotkeyBinding defaultBinding(HotkeyAction action) {
    // Every default is Super+Alt plus the row's key; for example, describe gives Super+Alt+D.
    return {HotkeyBinding::super | HotkeyBinding::alt, rowFor(action).defaultKey};
}

std::vector<HotkeyAssignment> assignments(const SettingsStore& settings) {
    // First the keys the user set (an earlier row keeps a key two settings name), then
    // the defaults of the other rows wherever no set key took them.
    std::vector<std::optional<HotkeyBinding>> chosen;
    // Compares against every entry chosen so far. Empty entries never equal a binding.
    auto taken = [&](const HotkeyBinding& binding) {
        return std::find(chosen.begin(), chosen.end(), binding) != chosen.end();
    };
    for (const Row& row : rows) {
        std::optional<HotkeyBinding> binding;
        // If the stored value does not parse or is already taken, the row stays empty here, and
        // its default is tried in the second pass.
        if (auto text = settings.stringValue(settingsKey(row.action)))
            if (auto parsed = HotkeyBinding::parse(*text); parsed && !taken(*parsed))
                binding = parsed;
        chosen.push_back(binding);
    }
    std::vector<HotkeyAssignment> result;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Example: if the describe setting is Super+Alt+Q and the question setting is absent,
        // question's default Super+Alt+Q is already taken. Question therefore gets no key and
        // later appears in unassignedActions.
        if (!chosen[i] && !taken(defaultBinding(rows[i].action)))
            chosen[i] = defaultBinding(rows[i].action);
        if (chosen[i])
            result.push_back({rows[i].action, *chosen[i]});
    }
    return result;
}

// An action counts as assigned when any entry names it.
std::vector<HotkeyAction> unassignedActions(const std::vector<HotkeyAssignment>& assignments) {
    std::vector<HotkeyAction> result;
    for (HotkeyAction action : allHotkeyActions)
        if (std::none_of(assignments.begin(), assignments.end(),
                         [&](const HotkeyAssignment& a) { return a.action == action; }))
            result.push_back(action);
    return result;
}

// Returns the first assignment for the action, or nothing when the action has no key.
std::optional<HotkeyBinding> bindingFor(const std::vector<HotkeyAssignment>& assignments,
                                        HotkeyAction action) {
    auto found = std::find_if(assignments.begin(), assignments.end(),
                              [&](const HotkeyAssignment& a) { return a.action == action; });
    if (found == assignments.end())
        return std::nullopt;
    return found->binding;
}

// Each hint is added only when its key is assigned; with neither key the sentence is just "Orvanta
// is ready."
std::string readySentence(const std::vector<HotkeyAssignment>& assignments) {
    std::string sentence = "Orvanta is ready.";
    if (auto describe = bindingFor(assignments, HotkeyAction::describe))
        sentence += " Press " + describe->spokenName() + " to describe the shared window.";
    if (auto shortcuts = bindingFor(assignments, HotkeyAction::shortcuts))
        sentence += " Press " + shortcuts->spokenName() + " to hear all shortcuts.";
    return sentence;
}

std::string keepsRunningSentence(const std::vector<HotkeyAssignment>& assignments) {
    std::string sentence = "Orvanta keeps running.";
    if (auto menu = bindingFor(assignments, HotkeyAction::menu))
        sentence += " Press " + menu->spokenName() + " for its menu.";
    return sentence;
}

// Each purpose already ends with a full stop, so every key is spoken as its own sentence.
std::string shortcutsSentence(const std::vector<HotkeyAssignment>& assignments) {
    std::string sentence = "Orvanta shortcuts:";
    for (const HotkeyAssignment& assignment : assignments)
        sentence += " " + assignment.binding.spokenName() + " " + rowFor(assignment.action).purpose;
    return sentence;
}

std::string spokenTrigger(const std::string& description) {
    // Desktops write modifiers in Qt's words or in the desktop portal's trigger words.
    static const std::pair<const char*, const char*> names[] = {
        {"ctrl", "Control"},    {"control", "Control"},   {"meta", "Super"},
        {"logo", "Super"},      {"super", "Super"},       {"alt", "Alt"},
        {"shift", "Shift"},     {"up", "Up Arrow"},       {"down", "Down Arrow"},
        {"left", "Left Arrow"}, {"right", "Right Arrow"},
    };
    std::string spoken;
    std::size_t start = 0;
    // Example: "Ctrl+Alt++" splits into "Ctrl", "Alt" and "+", which are spoken as "Control Alt
    // +".
    while (start < description.size()) {
        std::size_t plus = description.find('+', start);
        // A '+' at the very start of a part is the key itself, so it is taken as a one-character
        // part.
        if (plus == start) // the key "+" itself
            plus = start + 1;
        if (plus == std::string::npos)
            plus = description.size();
        std::string part = description.substr(start, plus - start);
        std::string lower = part;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Names are matched case-insensitively; any other part keeps its own spelling.
        for (auto [name, word] : names)
            if (lower == name)
                part = word;
        // A single character is spoken in upper case, so "d" reads as "D".
        if (part.size() == 1)
            part[0] = char(std::toupper(static_cast<unsigned char>(part[0])));
        spoken += (spoken.empty() ? "" : " ") + part;
        // Skips the separating '+'. After the last part this moves past the end and stops the
        // loop.
        start = plus + 1;
    }
    return spoken;
}

// Walks the table rows, so the sentence follows table order whatever order the desktop lists. A
// trigger with an empty description counts as no key.
std::string desktopShortcutsSentence(const std::vector<DesktopTrigger>& triggers) {
    std::string sentence = "Orvanta shortcuts:";
    std::vector<HotkeyAction> withoutKey;
    for (const Row& row : rows) {
        auto trigger = std::find_if(triggers.begin(), triggers.end(), [&](const DesktopTrigger& t) {
            return t.action == row.action && !t.description.empty();
        });
        if (trigger == triggers.end())
            withoutKey.push_back(row.action);
        else
            sentence += " " + spokenTrigger(trigger->description) + " " + row.purpose;
    }
    // When no row has a key, a sentence of its own replaces an empty list.
    if (withoutKey.size() == std::size(rows))
        return "Orvanta shortcuts have no keys yet. Set them in the desktop's shortcut settings.";
    if (withoutKey.empty())
        return sentence;
    sentence += " These have no key yet:";
    for (std::size_t i = 0; i < withoutKey.size(); ++i) {
        // Example: "silences speech." becomes "the one that silences speech".
        std::string purpose = rowFor(withoutKey[i]).purpose;
        purpose.pop_back(); // the full stop
        sentence += (i ? ", " : " ") + std::string("the one that ") + purpose;
    }
    return sentence + ". Set them in the desktop's shortcut settings.";
}

// An empty input yields an empty string, so callers can skip speaking it.
std::string takenKeysSentence(const std::vector<HotkeyBinding>& taken) {
    if (taken.empty())
        return {};
    std::string sentence = "These Orvanta shortcuts are taken by another program: ";
    for (std::size_t i = 0; i < taken.size(); ++i)
        sentence += (i ? ", " : "") + taken[i].spokenName();
    return sentence + ".";
}

} // namespace orvanta::hotkeys::HotkeyTable
