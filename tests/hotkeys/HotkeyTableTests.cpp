/*
 * Tests the key table, in three groups. HotkeyMap::steppedRate moves a speech rate one entry along
 * an option list and returns what to announce. HotkeyTable::assignments builds one binding per
 * action from the defaults and the "orvanta.hotkey.<action>" settings, and it settles clashes
 * between them. The sentence helpers turn bindings, or triggers reported by the desktop, into
 * spoken text. unassignedActions and shortcutsSentence take the output of assignments, so every
 * test builds a table first. Each settings test uses a fresh in-memory store, so one case's
 * settings cannot leak into the next.
 */
#include "Orvanta/hotkeys/HotkeyMap.hpp"
#include "Orvanta/hotkeys/HotkeyTable.hpp"

#include "OrvantaKit/core/SettingsStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanta::hotkeys {
namespace {

// Ascending rates; a step up or down lands on the neighbouring entry, and the ends of the list
// announce "Fastest." or "Slowest.".
const std::vector<float> rateOptions = {0.8f, 1.0f, 1.25f, 1.5f};

TEST(HotkeyMapTest, StepsAlongTheRateTable) {
    struct Case {
        float current;
        RateStep step;
        SteppedRate expected;
    };
    // Worked cases follow. 1.5 up stays at the top entry and says "Fastest.". 2.0, above the
    // table, snaps down to 1.5, also with "Fastest.". 0.5 up, below the table, moves to the first
    // entry 0.8 with "Faster.". 1.1 down, between entries, lands on 1.0.
    const Case cases[] = {
        {1.0f, RateStep::increasing, {1.25f, "Faster."}},
        {1.25f, RateStep::increasing, {1.5f, "Faster."}},
        {1.5f, RateStep::increasing, {1.5f, "Fastest."}},
        {2.0f, RateStep::increasing, {1.5f, "Fastest."}},
        {1.1f, RateStep::decreasing, {1.0f, "Slower."}},
        {0.8f, RateStep::decreasing, {0.8f, "Slowest."}},
        {0.5f, RateStep::decreasing, {0.8f, "Slowest."}},
        {0.5f, RateStep::increasing, {0.8f, "Faster."}},
        // Within the tolerance of a table value counts as that value.
        {1.0005f, RateStep::increasing, {1.25f, "Faster."}},
        {1.2495f, RateStep::decreasing, {1.0f, "Slower."}},
        {1.5f, RateStep::decreasing, {1.25f, "Slower."}},
    };
    // The failure message names the start rate and the direction, so a failing row can be found.
    for (const Case& c : cases)
        EXPECT_EQ(HotkeyMap::steppedRate(c.current, c.step, rateOptions), c.expected)
            << c.current << (c.step == RateStep::increasing ? " up" : " down");
}

// With no options there is nothing to step to: the rate comes back unchanged with an empty
// announcement.
TEST(HotkeyMapTest, NoOptionsKeepsTheRateAndSaysNothing) {
    EXPECT_EQ(HotkeyMap::steppedRate(1.1f, RateStep::increasing, {}), (SteppedRate{1.1f, ""}));
}

TEST(HotkeyMapTest, UpThreeTimesFromNormalEndsAtFastest) {
    float rate = 1.0f;
    std::vector<std::string> said;
    // Four presses from 1.0 give 1.25, then 1.5, then 1.5 twice. The announcement turns to
    // "Fastest." on the third press, once the rate is already at the top entry.
    for (int press = 0; press < 4; ++press) {
        SteppedRate next = HotkeyMap::steppedRate(rate, RateStep::increasing, rateOptions);
        rate = next.rate;
        said.push_back(next.announcement);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"Faster.", "Faster.", "Fastest.", "Fastest."}));
    EXPECT_EQ(rate, 1.5f);
}

// Reduces assignments to their setting text, so whole tables compare as string lists.
std::vector<std::string> texts(const std::vector<HotkeyAssignment>& keys) {
    std::vector<std::string> result;
    for (const HotkeyAssignment& key : keys)
        result.push_back(key.binding.text());
    return result;
}

TEST(HotkeyTableTest, DefaultsAreSuperAltWithXForSilence) {
    auto keys = HotkeyTable::assignments(*SettingsStore::inMemory());
    // Defaults come in table order: describe, question, silence, transcript, toggleAutoDescribe,
    // faster, slower, menu, shortcuts.
    EXPECT_EQ(texts(keys),
              (std::vector<std::string>{"Super+Alt+D", "Super+Alt+Q", "Super+Alt+X", "Super+Alt+T",
                                        "Super+Alt+A", "Super+Alt+Up", "Super+Alt+Down",
                                        "Super+Alt+M", "Super+Alt+H"}));
    // Index 2 is silence, whose default key is X.
    EXPECT_EQ(keys[2].action, HotkeyAction::silence);
    // A settings key is "orvanta.hotkey." followed by the action's name.
    EXPECT_EQ(HotkeyTable::settingsKey(HotkeyAction::describe), "orvanta.hotkey.describe");
    EXPECT_EQ(HotkeyTable::settingsKey(HotkeyAction::shortcuts), "orvanta.hotkey.shortcuts");
}

// Only describe's setting is used. Each other bad value leaves its action on the default: an
// unknown key, a number instead of text, a missing modifier, or menu's key. Menu's key parses to
// describe's binding regardless of case, so it is already taken by an earlier row.
// "super+shift+slash" is refused too, and shortcuts keeps Super+Alt+H.
TEST(HotkeyTableTest, SettingsChangeKeysAndBadValuesFallBackToTheDefaults) {
    auto settings = SettingsStore::inMemory();
    settings->setString("orvanta.hotkey.describe", "Control+Alt+F5");
    settings->setString("orvanta.hotkey.question", "Super+Alt+Enter"); // unknown key
    settings->setInt("orvanta.hotkey.silence", 42);                    // not text
    settings->setString("orvanta.hotkey.transcript", "T");             // no modifier
    settings->setString("orvanta.hotkey.menu", "control+alt+f5");      // describe's key
    settings->setString("orvanta.hotkey.shortcuts", "super+shift+slash");
    auto keys = HotkeyTable::assignments(*settings);
    EXPECT_EQ(texts(keys),
              (std::vector<std::string>{"Control+Alt+F5", "Super+Alt+Q", "Super+Alt+X",
                                        "Super+Alt+T", "Super+Alt+A", "Super+Alt+Up",
                                        "Super+Alt+Down", "Super+Alt+M", "Super+Alt+H"}));
}

// The key of each action in table order, "-" for an action left without a key.
std::vector<std::string> keysByAction(const std::vector<HotkeyAssignment>& keys) {
    std::vector<std::string> result;
    // Walks allHotkeyActions rather than the assignments, so the result is in table order and an
    // action with no assignment shows as "-".
    for (HotkeyAction action : allHotkeyActions) {
        auto found = std::find_if(keys.begin(), keys.end(),
                                  [&](const HotkeyAssignment& a) { return a.action == action; });
        result.push_back(found == keys.end() ? "-" : found->binding.text());
    }
    return result;
}

TEST(HotkeyTableTest, SetKeysWinOverDefaultsAndSwapsWork) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings; // action name, key
        // describe, question, silence, transcript, toggleAutoDescribe, faster, slower,
        // menu, shortcuts
        std::vector<std::string> expected;
    };
    // Together the cases show the resolution rules. A readable setting wins over any default, and
    // between two settings naming one key the earlier row wins. An action whose setting lost, or
    // which has none, falls back to its default only if no setting claimed that key; otherwise it
    // gets no key. Example: describe=T and question=T, with faster=Q. Describe keeps T. Question
    // falls back to Q, but faster's setting holds Q, so question gets "-". Transcript's default T
    // is held by describe, so transcript gets "-" too.
    const Case cases[] = {
        {"a later action's default is taken over; that action has no key",
         {{"describe", "Super+Alt+Q"}},
         {"Super+Alt+Q", "-", "Super+Alt+X", "Super+Alt+T", "Super+Alt+A", "Super+Alt+Up",
          "Super+Alt+Down", "Super+Alt+M", "Super+Alt+H"}},
        {"an earlier action's default is taken over the same way",
         {{"shortcuts", "Super+Alt+D"}},
         {"-", "Super+Alt+Q", "Super+Alt+X", "Super+Alt+T", "Super+Alt+A", "Super+Alt+Up",
          "Super+Alt+Down", "Super+Alt+M", "Super+Alt+D"}},
        {"two keys swapped",
         {{"describe", "Super+Alt+Q"}, {"question", "Super+Alt+D"}},
         {"Super+Alt+Q", "Super+Alt+D", "Super+Alt+X", "Super+Alt+T", "Super+Alt+A", "Super+Alt+Up",
          "Super+Alt+Down", "Super+Alt+M", "Super+Alt+H"}},
        {"three keys rotated",
         {{"describe", "Super+Alt+Q"}, {"question", "Super+Alt+X"}, {"silence", "Super+Alt+D"}},
         {"Super+Alt+Q", "Super+Alt+X", "Super+Alt+D", "Super+Alt+T", "Super+Alt+A", "Super+Alt+Up",
          "Super+Alt+Down", "Super+Alt+M", "Super+Alt+H"}},
        {"a displaced action with a free default keeps its default",
         {{"describe", "Super+Alt+Q"}, {"question", "Control+Alt+F1"}},
         {"Super+Alt+Q", "Control+Alt+F1", "Super+Alt+X", "Super+Alt+T", "Super+Alt+A",
          "Super+Alt+Up", "Super+Alt+Down", "Super+Alt+M", "Super+Alt+H"}},
        {"two settings naming one key: the earlier row keeps it, the later its default",
         {{"transcript", "Control+Alt+F1"}, {"menu", "control+alt+f1"}},
         {"Super+Alt+D", "Super+Alt+Q", "Super+Alt+X", "Control+Alt+F1", "Super+Alt+A",
          "Super+Alt+Up", "Super+Alt+Down", "Super+Alt+M", "Super+Alt+H"}},
        {"two settings naming a third action's default: that action has no key",
         {{"describe", "Super+Alt+H"}, {"question", "Super+Alt+H"}},
         {"Super+Alt+H", "Super+Alt+Q", "Super+Alt+X", "Super+Alt+T", "Super+Alt+A", "Super+Alt+Up",
          "Super+Alt+Down", "Super+Alt+M", "-"}},
        {"a later setting lost to an earlier one, its default taken by a third",
         {{"describe", "Super+Alt+T"}, {"question", "Super+Alt+T"}, {"faster", "Super+Alt+Q"}},
         {"Super+Alt+T", "-", "Super+Alt+X", "-", "Super+Alt+A", "Super+Alt+Q", "Super+Alt+Down",
          "Super+Alt+M", "Super+Alt+H"}},
        {"an unreadable setting does not displace anything",
         {{"describe", "Super+Alt+Enter"}, {"question", "Q"}},
         {"Super+Alt+D", "Super+Alt+Q", "Super+Alt+X", "Super+Alt+T", "Super+Alt+A", "Super+Alt+Up",
          "Super+Alt+Down", "Super+Alt+M", "Super+Alt+H"}},
        {"a key set to its own default still loses to an earlier row's setting",
         {{"question", "super+alt+q"}, {"describe", "Super+Alt+Q"}},
         {"Super+Alt+Q", "-", "Super+Alt+X", "Super+Alt+T", "Super+Alt+A", "Super+Alt+Up",
          "Super+Alt+Down", "Super+Alt+M", "Super+Alt+H"}},
    };
    for (const Case& c : cases) {
        auto settings = SettingsStore::inMemory();
        for (const auto& [action, key] : c.settings)
            settings->setString("orvanta.hotkey." + action, key);
        auto keys = HotkeyTable::assignments(*settings);
        EXPECT_EQ(keysByAction(keys), c.expected) << c.name;
        // Derives the expected unassigned list from the "-" entries, so unassignedActions must
        // report exactly those actions, in table order.
        std::vector<HotkeyAction> unassigned;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            if (c.expected[i] == "-")
                unassigned.push_back(allHotkeyActions[i]);
        EXPECT_EQ(HotkeyTable::unassignedActions(keys), unassigned) << c.name;
    }
}

// Each binding's spokenName is followed by a fixed phrase for its action, in table order.
TEST(HotkeyTableTest, ShortcutsSentenceNamesTheKeysInUse) {
    auto settings = SettingsStore::inMemory();
    EXPECT_EQ(HotkeyTable::shortcutsSentence(HotkeyTable::assignments(*settings)),
              "Orvanta shortcuts: Super Alt D describes the shared window. Super Alt Q asks "
              "about the current frame. Super Alt X silences speech. Super Alt T opens the "
              "transcript. Super Alt A toggles automatic descriptions. Super Alt Up Arrow "
              "makes speech faster. Super Alt Down Arrow makes speech slower. Super Alt M "
              "opens the Orvanta menu. Super Alt H hears all shortcuts.");
    settings->setString("orvanta.hotkey.describe", "Control+Alt+F5");
    // After a setting changes, the sentence speaks the set key in place of the default; only the
    // first 60 characters are compared.
    EXPECT_EQ(HotkeyTable::shortcutsSentence(HotkeyTable::assignments(*settings)).substr(0, 60),
              "Orvanta shortcuts: Control Alt F5 describes the shared windo");
}

// spokenTrigger rewords the desktop's trigger text. Meta and LOGO become Super and Ctrl becomes
// Control, case is folded and Up becomes "Up Arrow". The modifiers keep the desktop's order
// ("Shift Control F5"), and in "Ctrl++" the last '+' is the key.
TEST(HotkeyTableTest, DesktopTriggersAreSpokenInTheSentencesWords) {
    struct Case {
        const char* description;
        const char* spoken;
    };
    const Case cases[] = {
        {"Meta+Alt+D", "Super Alt D"}, {"Ctrl+Alt+Up", "Control Alt Up Arrow"},
        {"LOGO+ALT+d", "Super Alt D"}, {"Shift+Ctrl+F5", "Shift Control F5"},
        {"Ctrl++", "Control +"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotkeyTable::spokenTrigger(c.description), c.spoken) << c.description;
}

// When every trigger is empty, the sentence says no shortcut has a key yet.
TEST(HotkeyTableTest, DesktopShortcutsSentenceNamesAssignedKeysAndThoseWithout) {
    std::vector<DesktopTrigger> triggers;
    for (HotkeyAction action : allHotkeyActions)
        triggers.push_back({action, ""});
    EXPECT_EQ(HotkeyTable::desktopShortcutsSentence(triggers),
              "Orvanta shortcuts have no keys yet. Set them in the desktop's shortcut settings.");

    // Listed in table order, whatever order the desktop reports them in.
    triggers = {{HotkeyAction::menu, "Meta+Alt+M"},
                {HotkeyAction::describe, "Ctrl+Alt+D"},
                {HotkeyAction::question, ""}};
    // Keyed actions come first, in table order. After them, every action the desktop left out or
    // left empty is listed by its phrase, also in table order.
    EXPECT_EQ(HotkeyTable::desktopShortcutsSentence(triggers),
              "Orvanta shortcuts: Control Alt D describes the shared window. Super Alt M opens "
              "the Orvanta menu. These have no key yet: the one that asks about the current "
              "frame, the one that silences speech, the one that opens the transcript, the one "
              "that toggles automatic descriptions, the one that makes speech faster, the one "
              "that makes speech slower, the one that hears all shortcuts. Set them in the "
              "desktop's shortcut settings.");
}

// An empty list gives an empty string. Otherwise the spoken names follow the fixed prefix, joined
// by ", ".
TEST(HotkeyTableTest, TakenKeysSentence) {
    EXPECT_EQ(HotkeyTable::takenKeysSentence({}), "");
    EXPECT_EQ(HotkeyTable::takenKeysSentence({HotkeyTable::defaultBinding(HotkeyAction::describe),
                                              HotkeyTable::defaultBinding(HotkeyAction::question)}),
              "These Orvanta shortcuts are taken by another program: Super Alt D, Super Alt Q.");
    EXPECT_EQ(HotkeyTable::takenKeysSentence({HotkeyTable::defaultBinding(HotkeyAction::slower)}),
              "These Orvanta shortcuts are taken by another program: Super Alt Down Arrow.");
}

} // namespace
} // namespace orvanta::hotkeys
