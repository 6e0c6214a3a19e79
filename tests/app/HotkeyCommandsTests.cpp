#include "Orvanta/app/HotkeyCommands.hpp"

#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"

#include <gtest/gtest.h>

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
        return HotkeyCommands(settings, speech, HotkeyTable::assignments(*settings),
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
    EXPECT_EQ(settings->boolValue("orvanta.autoDescribeOnChange"), true);
    commands.toggleAutoDescribe();
    EXPECT_EQ(settings->boolValue("orvanta.autoDescribeOnChange"), false);
    EXPECT_EQ(autoDescribeStates, (std::vector<bool>{true, false}));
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
        commands.stepSpeechRate(RateStep::increasing);
    commands.stepSpeechRate(RateStep::decreasing);
    EXPECT_EQ(appliedRates, (std::vector<float>{1.25f, 1.5f, 1.5f, 1.25f}));
    EXPECT_EQ(speech->utterances(),
              (std::vector<Utterance>{
                  {"Faster.", true}, {"Faster.", true}, {"Fastest.", true}, {"Slower.", true}}));
}

TEST_F(HotkeyCommandsTest, StubModeRateKeysDoNothing) {
    rate.reset();
    HotkeyCommands commands = make();
    commands.stepSpeechRate(RateStep::increasing);
    commands.stepSpeechRate(RateStep::decreasing);
    EXPECT_TRUE(appliedRates.empty());
    EXPECT_TRUE(speech->utterances().empty());
}

TEST_F(HotkeyCommandsTest, ShortcutsSentenceNamesChangedKeys) {
    settings->setString("orvanta.hotkey.shortcuts", "Control+Alt+F1");
    make().speakShortcuts();
    ASSERT_EQ(speech->utterances().size(), 1u);
    EXPECT_TRUE(speech->utterances()[0].interrupting);
    std::string text = speech->utterances()[0].text;
    EXPECT_EQ(text.rfind("Orvanta shortcuts: Super Alt D describes the shared window.", 0), 0u);
    EXPECT_NE(text.find("Control Alt F1 hears all shortcuts."), std::string::npos);
}

TEST_F(HotkeyCommandsTest, TakenKeysAreNamedOnceQueuedAfterWhatIsSpeaking) {
    HotkeyCommands commands = make();
    commands.announceTakenKeys(); // none taken: silence
    commands.setTakenKeys({HotkeyTable::defaultBinding(HotkeyAction::describe)});
    commands.announceTakenKeys();
    commands.announceTakenKeys();
    EXPECT_EQ(speech->utterances(),
              (std::vector<Utterance>{
                  {"These Orvanta shortcuts are taken by another program: Super Alt D.", false}}));
}

} // namespace
} // namespace orvanta::app
