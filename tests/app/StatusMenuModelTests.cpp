/*
 * Tests StatusMenuModel, which builds the status menu as a MenuItem tree from a StatusMenuState,
 * and StatusPresentation, which gives the status item's title and label for each watch state. The
 * helpers flatten one level of children either into titles, with separators as "---", or into the
 * titles of checked items. Submenus are reached with find, by their menu or toggle identifiers.
 * Each test builds a state, then checks the order, check marks, enabled flags and the values that
 * items carry.
 */
#include "Orvanta/app/SettingToggles.hpp"
#include "Orvanta/app/StatusMenuModel.hpp"
#include "Orvanta/app/StatusPresentation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::app {
namespace {

// Covers only direct children; nested submenus are checked through find.
std::vector<std::string> titles(const MenuItem& menu) {
    std::vector<std::string> result;
    for (const auto& item : menu.children)
        result.push_back(item.kind == MenuItem::Kind::separator ? "---" : item.title);
    return result;
}

// Collects only checked items, so a choice submenu such as verbosity shows its single selection.
std::vector<std::string> checkedTitles(const MenuItem& menu) {
    std::vector<std::string> result;
    for (const auto& item : menu.children)
        if (item.checked)
            result.push_back(item.title);
    return result;
}

// A default state already shows the full top-level order, including items that are disabled in
// that state.
TEST(StatusMenuModel, holdsTheWholeTreeInOrder) {
    MenuItem root = StatusMenuModel::build(StatusMenuState{});
    EXPECT_EQ(titles(root),
              (std::vector<std::string>{"Choose Window...",
                                        "Open Screen Recording Settings",
                                        "Reveal System Dialog",
                                        "Stop Watching",
                                        "Describe Now",
                                        "Ask About Current Frame…",
                                        "Play Sound on Describe Command",
                                        "Auto-Describe on Slide Change",
                                        "Describe Only What Changed",
                                        "Focus on Shared Content",
                                        "Save Transcript Automatically",
                                        "Pause Auto-Descriptions While Meeting Speech Is Active",
                                        "Verbosity",
                                        "Descriptions in Left Ear",
                                        "Use OCR Grounding",
                                        "Share Anonymous Usage Statistics",
                                        "Download Description Models",
                                        "Usage Summary",
                                        "Copy Diagnostics Report",
                                        "Speech",
                                        "Show Transcript",
                                        "Help",
                                        "---",
                                        "Quit"}));
    // Submenus keep their own order; rate and volume each end with a separator and Done.
    EXPECT_EQ(titles(*root.find(menu::verbosity)),
              (std::vector<std::string>{"Brief", "Standard", "Detailed"}));
    EXPECT_EQ(titles(*root.find(menu::speech)),
              (std::vector<std::string>{"Voice", "Output Device", "Rate", "Volume"}));
    EXPECT_EQ(titles(*root.find(menu::rate)),
              (std::vector<std::string>{"Slower", "Normal", "Faster", "Fastest", "---", "Done"}));
    EXPECT_EQ(titles(*root.find(menu::volume)),
              (std::vector<std::string>{"25%", "50%", "75%", "100%", "125%", "150%", "200%", "250%",
                                        "---", "Done"}));
    EXPECT_EQ(titles(*root.find(menu::help)), (std::vector<std::string>{"Enable Debug Log"}));
    // Shortcuts and accessible names are fixed strings on the items.
    EXPECT_EQ(root.find(menu::describeNow)->shortcut, "Super+Alt+D");
    EXPECT_EQ(root.find(menu::askAboutCurrentFrame)->shortcut, "Super+Alt+Q");
    EXPECT_EQ(root.find(menu::showUsageSummary)->accessibleName, "Usage Summary");
    EXPECT_EQ(root.find(menu::copyDiagnosticsReport)->accessibleName, "Copy Diagnostics Report");
}

TEST(StatusMenuModel, checkMarksAndEnabledRulesFollowTheState) {
    StatusMenuState state;
    // Fresh defaults: sound, changes only, focus, left ear and OCR on; the others off.
    MenuItem fresh = StatusMenuModel::build(state);
    EXPECT_EQ(checkedTitles(fresh),
              (std::vector<std::string>{"Play Sound on Describe Command",
                                        "Describe Only What Changed", "Focus on Shared Content",
                                        "Descriptions in Left Ear", "Use OCR Grounding"}));
    // With no target, no permission need and no real speech, the stop, settings, speech and rate
    // items are disabled, while Describe Now stays enabled.
    EXPECT_FALSE(fresh.find(menu::stopWatching)->enabled);
    EXPECT_FALSE(fresh.find(menu::openScreenRecordingSettings)->enabled);
    EXPECT_FALSE(fresh.find(menu::speech)->enabled);
    EXPECT_FALSE(fresh.find(menu::selectSpeechRate)->enabled);
    EXPECT_TRUE(fresh.find(menu::describeNow)->enabled);
    // Verbosity defaults to Standard.
    EXPECT_EQ(checkedTitles(*fresh.find(menu::verbosity)), std::vector<std::string>{"Standard"});

    state.toggles[toggles::autoDescribe] = true;
    state.toggles[toggles::panLeft] = false;
    state.usageSharing = true;
    state.debugLog = true;
    state.verbosity = VerbosityLevel::detailed;
    state.currentTargetID = "7";
    state.realSpeech = true;
    state.captureNeedsPermission = true;
    // All these fields change at once, so this checks the combined result rather than which field
    // enables which item.
    MenuItem changed = StatusMenuModel::build(state);
    EXPECT_TRUE(changed.find(toggles::autoDescribe)->checked);
    EXPECT_FALSE(changed.find(toggles::panLeft)->checked);
    EXPECT_TRUE(changed.find(menu::toggleUsageSharing)->checked);
    EXPECT_TRUE(changed.find(menu::toggleDebugLog)->checked);
    EXPECT_EQ(checkedTitles(*changed.find(menu::verbosity)), std::vector<std::string>{"Detailed"});
    EXPECT_TRUE(changed.find(menu::stopWatching)->enabled);
    EXPECT_TRUE(changed.find(menu::openScreenRecordingSettings)->enabled);
    EXPECT_TRUE(changed.find(menu::speech)->enabled);
    EXPECT_TRUE(changed.find(menu::selectSpeechRate)->enabled);
}

TEST(StatusMenuModel, rateAndVolumeChecksMatchWithinAThousandth) {
    StatusMenuState state;
    // Rate 1.25 and volume 150 check exactly Faster and 150%.
    state.speechSettings = SpeechSettings(std::nullopt, 1.25f, 150);
    MenuItem root = StatusMenuModel::build(state);
    EXPECT_EQ(checkedTitles(*root.find(menu::rate)), std::vector<std::string>{"Faster"});
    EXPECT_EQ(checkedTitles(*root.find(menu::volume)), std::vector<std::string>{"150%"});
    // For rate 1.25 the rate item carries 0.8, compared as a float widened to double so the float
    // rounding matches.
    EXPECT_EQ(*root.find(menu::selectSpeechRate)->numberValue(), static_cast<double>(0.8f));

    // A rate the hot keys set between two entries checks none.
    state.speechSettings = SpeechSettings(std::nullopt, 1.1f, 100);
    EXPECT_TRUE(checkedTitles(*StatusMenuModel::build(state).find(menu::rate)).empty());
}

TEST(StatusMenuModel, voiceMenuChecksTheStoredVoiceOrTheSystemDefault) {
    StatusMenuState state;
    state.realSpeech = true;
    // The first voice has no identifier and stands for the system default; its item carries
    // menu::systemDefaultVoice.
    state.voices = {{std::nullopt, "System Default"}, {"gmw/en-US", "English (America)"}};
    MenuItem voices = StatusMenuModel::voiceMenu(state);
    EXPECT_EQ(titles(voices),
              (std::vector<std::string>{"System Default", "English (America)", "---", "Done"}));
    EXPECT_EQ(*voices.children[0].textValue(), menu::systemDefaultVoice);
    // With no stored voice, System Default is checked.
    EXPECT_EQ(checkedTitles(voices), std::vector<std::string>{"System Default"});

    state.speechSettings = SpeechSettings(std::string("gmw/en-US"));
    EXPECT_EQ(checkedTitles(StatusMenuModel::voiceMenu(state)),
              std::vector<std::string>{"English (America)"});
}

TEST(StatusMenuModel, outputDeviceMenuShowsAnUnavailableSavedDevice) {
    StatusMenuState state;
    state.realSpeech = true;
    state.outputDevices = {{"sink.a", "Speakers"}, {"sink.b", "Headphones"}};

    state.outputDeviceSelection = SpeechOutputDeviceSelection::device("sink.b");
    MenuItem present = StatusMenuModel::outputDeviceMenu(state);
    // System Default comes first, then the devices in the order given, then a separator and Done.
    EXPECT_EQ(titles(present), (std::vector<std::string>{"System Default", "Speakers", "Headphones",
                                                         "---", "Done"}));
    EXPECT_EQ(checkedTitles(present), std::vector<std::string>{"Headphones"});

    // A saved device missing from the list adds a disabled header above a separator. The header
    // names the device in use and carries the saved id, and System Default is checked below it.
    state.outputDeviceSelection = SpeechOutputDeviceSelection::device("sink.gone");
    state.currentOutputDeviceName = "Speakers";
    MenuItem missing = StatusMenuModel::outputDeviceMenu(state);
    EXPECT_EQ(titles(missing), (std::vector<std::string>{
                                   "Selected device unavailable — using Speakers", "---",
                                   "System Default", "Speakers", "Headphones", "---", "Done"}));
    EXPECT_FALSE(missing.children[0].enabled);
    EXPECT_EQ(*missing.children[0].textValue(), "sink.gone");
    EXPECT_EQ(checkedTitles(missing), std::vector<std::string>{"System Default"});

    // With no current device name, the header falls back to System Default.
    state.currentOutputDeviceName.reset();
    EXPECT_EQ(StatusMenuModel::outputDeviceMenu(state).children[0].title,
              "Selected device unavailable — using System Default");
}

TEST(StatusMenuModel, chooseWindowMenuListsTargetsOrOnePlaceholder) {
    StatusMenuState state;
    // The false flag on window "1" adds "(minimized)". Each item carries its window id, and the
    // current target is checked.
    state.windows.targets = {{"1", "App", "Title", false}, {"2", "Keynote", "Deck", true}};
    state.currentTargetID = "2";
    MenuItem windows = StatusMenuModel::chooseWindowMenu(state);
    EXPECT_EQ(titles(windows),
              (std::vector<std::string>{"App - Title (minimized)", "Keynote - Deck"}));
    EXPECT_EQ(checkedTitles(windows), std::vector<std::string>{"Keynote - Deck"});
    EXPECT_EQ(*windows.children[0].textValue(), "1");

    state.windows.targets.clear();
    // An empty list gives one "No windows available" item. With a placeholder set, the menu is
    // still a single item, disabled and unchecked.
    EXPECT_EQ(titles(StatusMenuModel::chooseWindowMenu(state)),
              std::vector<std::string>{"No windows available"});
    state.windows.placeholder = "Loading windows...";
    MenuItem loading = StatusMenuModel::chooseWindowMenu(state);
    ASSERT_EQ(loading.children.size(), 1u);
    EXPECT_FALSE(loading.children[0].enabled);
    EXPECT_FALSE(loading.children[0].checked);
}

TEST(StatusPresentation, titleAndLabelPerState) {
    CaptureTarget keynote{"1", "Keynote", "Deck", true};
    using State = WatchCoordinator::State;
    // Idle needs no target. Watching and describing change the title marker and add the app name
    // to the label, and describing without a target says "meeting".
    EXPECT_EQ(StatusPresentation::forState(State::idle(), std::nullopt),
              (StatusPresentation{"OR", "Orvanta - idle"}));
    EXPECT_EQ(StatusPresentation::forState(State::watching(keynote), keynote),
              (StatusPresentation{"OR*", "Orvanta - watching Keynote"}));
    EXPECT_EQ(StatusPresentation::forState(State::describing(), keynote),
              (StatusPresentation{"OR...", "Orvanta - describing Keynote"}));
    EXPECT_EQ(StatusPresentation::forState(State::describing(), std::nullopt),
              (StatusPresentation{"OR...", "Orvanta - describing meeting"}));
}

} // namespace
} // namespace orvanta::app
