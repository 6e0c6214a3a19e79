/*
 * Tests HotkeyCommands against an in-memory settings store and a speech output that records each
 * utterance with its interrupting flag. The covered behaviour is toggling automatic descriptions,
 * stepping the speech rate, speaking the shortcut list and naming keys another program holds. The
 * fixture's make() wires the hooks to fixture fields, so tests can read each auto-describe state,
 * the current rate and every rate applied. FakeGrabber stands in for key grabbing: it receives the
 * assignments from each reloadKeys and returns the bindings that are already held, which
 * HotkeyCommands names once per key.
 */
#include "Orvanta/app/HotkeyCommands.hpp"

#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanta::app {
namespace {

using Utterance = RecordingSpeechOutput::Utterance;

struct HotkeyCommandsTest : ::testing::Test {
    std::shared_ptr<SettingsStore> settings = SettingsStore::inMemory();
    std::shared_ptr<RecordingSpeechOutput> speech = std::make_shared<RecordingSpeechOutput>();
    std::vector<bool> autoDescribeStates;
    std::optional<float> rate = 1.0f; // absent = stub mode
    std::vector<float> appliedRates;

    HotkeyCommands make() {
        // The hooks are, in order, the auto-describe callback, the rate getter and the rate setter
        // that records each value.
        return HotkeyCommands(settings, speech, hotkeys::HotkeyTable::assignments(*settings),
                              {[this](bool enabled) { autoDescribeStates.push_back(enabled); },
                               [this] { return rate; },
                               [this](float r) {
                                   rate = r;
                                   appliedRates.push_back(r);
                               }});
    }
};

TEST_F(HotkeyCommandsTest, ToggleStoresTheOppositeAndSaysTheNewState) {
    HotkeyCommands commands = make();
    commands.toggleAutoDescribe();
    // With nothing stored the setting reads as off, so the first toggle stores true.
    EXPECT_EQ(settings->boolValue("orvanta.autoDescribeOnChange"), true);
    commands.toggleAutoDescribe();
    EXPECT_EQ(settings->boolValue("orvanta.autoDescribeOnChange"), false);
    EXPECT_EQ(autoDescribeStates, (std::vector<bool>{true, false}));
    // Both state announcements interrupt whatever is being spoken.
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{"Automatic descriptions on", true},
                                                            {"Automatic descriptions off", true}}));
}

TEST_F(HotkeyCommandsTest, ToggleStartsFromTheStoredValue) {
    settings->setBool("orvanta.autoDescribeOnChange", true);
    make().toggleAutoDescribe();
    EXPECT_EQ(speech->spokenTexts(), (std::vector<std::string>{"Automatic descriptions off"}));
}

TEST_F(HotkeyCommandsTest, RateStepsApplyAndAnnounceInterrupting) {
    HotkeyCommands commands = make();
    for (int press = 0; press < 3; ++press)
        commands.stepSpeechRate(hotkeys::RateStep::increasing);
    commands.stepSpeechRate(hotkeys::RateStep::decreasing);
    // Starting from 1.0, the third increase stays at 1.5 and says "Fastest.", so 1.5 is the top
    // step here and stepping past it reapplies it.
    EXPECT_EQ(appliedRates, (std::vector<float>{1.25f, 1.5f, 1.5f, 1.25f}));
    EXPECT_EQ(speech->utterances(),
              (std::vector<Utterance>{
                  {"Faster.", true}, {"Faster.", true}, {"Fastest.", true}, {"Slower.", true}}));
}

TEST_F(HotkeyCommandsTest, StubModeRateKeysDoNothing) {
    // Without a current rate, the rate keys apply nothing and say nothing.
    rate.reset();
    HotkeyCommands commands = make();
    commands.stepSpeechRate(hotkeys::RateStep::increasing);
    commands.stepSpeechRate(hotkeys::RateStep::decreasing);
    EXPECT_TRUE(appliedRates.empty());
    EXPECT_TRUE(speech->utterances().empty());
}

TEST_F(HotkeyCommandsTest, ShortcutsSentenceNamesChangedKeys) {
    // The stored shortcut text uses "+", and the spoken sentence joins the key names with spaces.
    settings->setString("orvanta.hotkey.shortcuts", "Control+Alt+F1");
    make().speakShortcuts();
    ASSERT_EQ(speech->utterances().size(), 1u);
    EXPECT_TRUE(speech->utterances()[0].interrupting);
    std::string text = speech->utterances()[0].text;
    // An rfind at position 0 that returns 0 is a starts-with check.
    EXPECT_EQ(text.rfind("Orvanta shortcuts: Super Alt D describes the shared window.", 0), 0u);
    EXPECT_NE(text.find("Control Alt F1 hears all shortcuts."), std::string::npos);
}

TEST_F(HotkeyCommandsTest, ShortcutsSentenceNamesTheKeysTheDesktopAssignedOnceKnown) {
    HotkeyCommands commands = make();
    // A trigger reported by the desktop replaces the stored key in the sentence, and "Ctrl" is
    // spoken as "Control". Actions without a key are listed after "These have no key yet".
    commands.setDesktopTriggers({{hotkeys::HotkeyAction::describe, "Ctrl+Alt+D"}});
    commands.speakShortcuts();
    EXPECT_EQ(speech->spokenTexts().back().rfind(
                  "Orvanta shortcuts: Control Alt D describes the shared window. These have no "
                  "key yet: the one that asks about the current frame,",
                  0),
              0u);
}

TEST_F(HotkeyCommandsTest, TakenKeysAreNamedOnceQueuedAfterWhatIsSpeaking) {
    HotkeyCommands commands = make();
    commands.announceTakenKeys(); // none taken: silence
    commands.setTakenKeys({hotkeys::HotkeyTable::defaultBinding(hotkeys::HotkeyAction::describe)});
    commands.announceTakenKeys();
    commands.announceTakenKeys();
    // Only one sentence comes out: a key already named stays silent, and the false flag means it
    // was queued rather than interrupting.
    EXPECT_EQ(speech->utterances(),
              (std::vector<Utterance>{
                  {"These Orvanta shortcuts are taken by another program: Super Alt D.", false}}));
}

// Another program holds `held`; records each grab's keys.
struct FakeGrabber {
    std::vector<hotkeys::HotkeyBinding> held;
    std::vector<std::vector<hotkeys::HotkeyAssignment>> grabs;

    HotkeyCommands::Grab grab() {
        // The grab callback records every list it receives and returns the bindings in it that
        // `held` contains.
        return [this](const std::vector<hotkeys::HotkeyAssignment>& keys) {
            grabs.push_back(keys);
            std::vector<hotkeys::HotkeyBinding> taken;
            for (const hotkeys::HotkeyAssignment& key : keys)
                if (std::find(held.begin(), held.end(), key.binding) != held.end())
                    taken.push_back(key.binding);
            return taken;
        };
    }
};

// The parse result is dereferenced unchecked, so this helper is only for texts known to parse.
hotkeys::HotkeyBinding key(const std::string& text) {
    return *hotkeys::HotkeyBinding::parse(text);
}

TEST_F(HotkeyCommandsTest, ChangedKeysAreGrabbedAgainAndNewlyTakenOnesNamedOnce) {
    FakeGrabber grabber{{key("Super+Alt+M"), key("Control+Alt+F1"), key("Control+Alt+F2")}};
    HotkeyCommands commands = make();
    // The default keys are grabbed once, and of the held keys only Super Alt M is among them, so
    // the first announcement names just that key.
    commands.setTakenKeys(grabber.grab()(commands.keys()));
    commands.announceTakenKeys();
    const std::string taken = "These Orvanta shortcuts are taken by another program: ";

    // With the settings unchanged, reloadKeys returns false and does not call the grabber.
    EXPECT_FALSE(commands.reloadKeys(grabber.grab())) << "nothing changed, nothing grabbed";
    EXPECT_EQ(grabber.grabs.size(), 1u);

    settings->setString("orvanta.hotkey.describe", "Control+Alt+F1");
    EXPECT_TRUE(commands.reloadKeys(grabber.grab()));
    ASSERT_EQ(grabber.grabs.size(), 2u);
    // The describe assignment leads the grabbed list and carries its new binding.
    EXPECT_EQ(grabber.grabs.back().front(),
              (hotkeys::HotkeyAssignment{hotkeys::HotkeyAction::describe, key("Control+Alt+F1")}));

    // Still held and already named: M and F1 are not named again; F2 is new.
    settings->setString("orvanta.hotkey.question", "Control+Alt+F2");
    EXPECT_TRUE(commands.reloadKeys(grabber.grab()));
    // A free key: nothing to say.
    settings->setString("orvanta.hotkey.question", "Control+Alt+F3");
    EXPECT_TRUE(commands.reloadKeys(grabber.grab()));
    // Every announcement is queued, and each taken key is named only once across the reloads.
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{taken + "Super Alt M.", false},
                                                            {taken + "Control Alt F1.", false},
                                                            {taken + "Control Alt F2.", false}}));

    commands.speakShortcuts();
    // The sentence reflects the keys from the latest reload.
    EXPECT_EQ(speech->spokenTexts().back().rfind(
                  "Orvanta shortcuts: Control Alt F1 describes the shared window. Control Alt F3 "
                  "asks about the current frame.",
                  0),
              0u);
}

TEST_F(HotkeyCommandsTest, KeysChangedBeforeTheReadySentenceAreNamedWithIt) {
    FakeGrabber grabber{{key("Control+Alt+F1")}};
    HotkeyCommands commands = make();
    commands.setTakenKeys(grabber.grab()(commands.keys()));
    settings->setString("orvanta.hotkey.menu", "Control+Alt+F1");
    EXPECT_TRUE(commands.reloadKeys(grabber.grab()));
    // Before the first announceTakenKeys, a reload that finds a taken key stays silent. The key
    // waits to be named with the ready sentence.
    EXPECT_TRUE(speech->utterances().empty());
    commands.announceTakenKeys();
    EXPECT_EQ(speech->spokenTexts(),
              (std::vector<std::string>{
                  "These Orvanta shortcuts are taken by another program: Control Alt F1."}));
}

TEST_F(HotkeyCommandsTest, AnActionLeftWithoutAKeyIsLogged) {
    std::vector<std::string> lines;
    auto commandsWithLog = [&] {
        // Only the log hook is set; the other hooks are left default.
        HotkeyCommands::Hooks hooks;
        hooks.log = [&](const std::string& line) { lines.push_back(line); };
        return HotkeyCommands(settings, speech, hotkeys::HotkeyTable::assignments(*settings),
                              hooks);
    };
    HotkeyCommands commands = commandsWithLog();
    EXPECT_TRUE(lines.empty());
    // Moving describe onto the question action's default key leaves the question action without a
    // key, and this is logged.
    settings->setString("orvanta.hotkey.describe", "Super+Alt+Q");
    FakeGrabber grabber;
    commands.reloadKeys(grabber.grab());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "hot keys: orvanta.hotkey.question has no key: its default Super+Alt+Q "
                         "is set for another action"}));
    // The grab after the conflict receives eight assignments.
    EXPECT_EQ(grabber.grabs.back().size(), 8u);
    // Building a new instance from the same settings logs the same conflict during construction.
    commandsWithLog();
    EXPECT_EQ(lines.size(), 2u) << "logged at start too";
}

} // namespace
} // namespace orvanta::app
