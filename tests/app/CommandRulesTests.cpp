/*
 * Tests the app's small rule helpers. CommandGuard runs its readiness checks in order and turns
 * the first failure into a spoken refusal, and a separate helper decides when a frozen frame's age
 * is announced. Speech menu items turn their represented values into voice, rate and volume
 * choices. WindowChoice keeps the latest window listing and turns listing errors into spoken text.
 * Only the WindowChoice tests carry state between calls: beginListing hands out a token that
 * finishListing and showPlaceholder must present before anything changes.
 */
#include "Orvanta/app/CommandGuard.hpp"
#include "Orvanta/app/SpeechMenuChoices.hpp"
#include "Orvanta/app/StatusMenuModel.hpp"
#include "Orvanta/app/WindowChoice.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvanta::app {
namespace {

TEST(CommandGuard, checksInOrderAndStopsAtTheFirstFailure) {
    std::vector<std::string> asked;
    // Each check records its name in `asked` when it runs, so the test sees how far the guard got.
    // The models check returns a refusal message, and nullopt means the models are ready.
    auto checks = [&](bool polling, bool target, std::optional<std::string> models) {
        return CommandGuard::Checks{[&asked, polling] {
                                        asked.push_back("polling");
                                        return polling;
                                    },
                                    [&asked, target] {
                                        asked.push_back("target");
                                        return target;
                                    },
                                    [&asked, models] {
                                        asked.push_back("models");
                                        return models;
                                    }};
    };
    using Refusal = CommandGuard::Refusal;
    // Polling wins even without a window, and nothing after it is asked.
    EXPECT_EQ(CommandGuard::check(checks(true, false, "No models")),
              (Refusal{"Still waiting for screen recording permission.", SpeechQueueing::enqueue}));
    // Polling reports true here, which means still waiting, so only the first check ran before the
    // guard refused.
    EXPECT_EQ(asked, std::vector<std::string>{"polling"});
    asked.clear();
    EXPECT_EQ(CommandGuard::check(checks(false, false, "No models")),
              (Refusal{"No window selected. Choose a window from the Orvanta menu.",
                       SpeechQueueing::enqueue}));
    // A missing window is the second refusal, so both earlier checks ran and the models message
    // was never reached.
    EXPECT_EQ(asked, (std::vector<std::string>{"polling", "target"}));
    // A models refusal speaks its own text and interrupts, while the first two refusals are
    // queued.
    EXPECT_EQ(CommandGuard::check(checks(false, true, "Models are downloading.")),
              (Refusal{"Models are downloading.", SpeechQueueing::interrupt}));
    EXPECT_EQ(CommandGuard::check(checks(false, true, std::nullopt)), std::nullopt);

    // Stub mode has no provisioner to ask.
    CommandGuard::Checks stub{[] { return false; }, [] { return true; }, {}};
    EXPECT_EQ(CommandGuard::check(stub), std::nullopt);
}

TEST(CommandGuard, frozenFrameAgeIsAnnouncedOnlyPastThreeSeconds) {
    // An age of exactly 3.0 is not past the threshold, so nothing is said.
    EXPECT_EQ(frozenFrameAgeAnnouncement(3.0, 3.0), std::nullopt);
    EXPECT_EQ(frozenFrameAgeAnnouncement(3.4, 3.4), "Frozen frame is 3 seconds old.");
    EXPECT_EQ(frozenFrameAgeAnnouncement(3.6, 3.6), "Frozen frame is 4 seconds old.");
    // The spoken count follows the second value, with 4.5 rounding up to 5.
    EXPECT_EQ(frozenFrameAgeAnnouncement(3.2, 4.5), "Frozen frame is 5 seconds old.");
    EXPECT_EQ(frozenFrameAgeAnnouncement(-1, -1), std::nullopt);
}

TEST(SpeechMenuChoices, voicePreviewText) {
    using speechchoices::voicePreviewText;
    // The preview takes the first word of the name and drops a parenthesized quality suffix and
    // surrounding spaces. A name made only of the suffix falls back to "voice".
    EXPECT_EQ(voicePreviewText("Ava (Premium)", "ava"), "This is Ava");
    EXPECT_EQ(voicePreviewText("Samantha (Enhanced)", "sam"), "This is Samantha");
    EXPECT_EQ(voicePreviewText("  English America ", "gmw/en-US"), "This is English");
    EXPECT_EQ(voicePreviewText("(Premium)", "x"), "This is voice");
    // With no identifier, the preview says the system voice is selected.
    EXPECT_EQ(voicePreviewText("System Default", std::nullopt), "System voice selected");
}

TEST(SpeechMenuChoices, representedValuesOfTheWrongKindAreIgnored) {
    MenuItem systemVoice = MenuItem::command(menu::selectSpeechVoice, "System Default",
                                             std::string(menu::systemDefaultVoice));
    // The represented system-default string counts as no identifier, just like a value of the
    // wrong kind.
    EXPECT_EQ(speechchoices::voiceIdentifier(systemVoice), std::nullopt);
    EXPECT_EQ(speechchoices::voiceIdentifier(
                  MenuItem::command(menu::selectSpeechVoice, "V", std::string("gmw/en"))),
              "gmw/en");
    EXPECT_EQ(speechchoices::voiceIdentifier(MenuItem::command(menu::selectSpeechVoice, "V", 1.0)),
              std::nullopt);

    // 1.2505 is accepted and reported as exactly 1.25, but 1.1 is rejected, and so is the string
    // "1" as a value of the wrong kind.
    auto faster = speechchoices::rateOption(MenuItem::command(menu::selectSpeechRate, "", 1.2505));
    ASSERT_TRUE(faster);
    EXPECT_EQ(faster->multiplier, 1.25f);
    EXPECT_EQ(faster->preview, "Rate set faster");
    EXPECT_FALSE(speechchoices::rateOption(MenuItem::command(menu::selectSpeechRate, "", 1.1)));
    EXPECT_FALSE(
        speechchoices::rateOption(MenuItem::command(menu::selectSpeechRate, "", std::string("1"))));
    auto loud = speechchoices::volumeOption(MenuItem::command(menu::selectSpeechVolume, "", 200.0));
    ASSERT_TRUE(loud);
    // The volume preview states the value as a whole percent.
    EXPECT_EQ(loud->preview, "Volume 200 percent");
}

TEST(WindowChoice, aListingOvertakenByANewerOneIsDropped) {
    WindowChoice choice;
    auto first = choice.beginListing();
    // The second listing supersedes the first. Until a listing finishes, the menu shows the
    // loading placeholder.
    auto second = choice.beginListing();
    EXPECT_EQ(choice.content().placeholder, "Loading windows...");
    EXPECT_TRUE(choice.finishListing(second, {{"2", "B", "Two", true}}));
    // The first listing arrives last and changes nothing.
    EXPECT_FALSE(choice.finishListing(first, {{"1", "A", "One", true}}));
    // A stale token is also refused when showing an error placeholder, so a late failure cannot
    // hide the newer list.
    EXPECT_FALSE(choice.showPlaceholder(first, "Unable to list windows."));
    ASSERT_EQ(choice.availableTargets().size(), 1u);
    EXPECT_EQ(choice.availableTargets()[0].id, "2");
    EXPECT_EQ(choice.target("2")->title, "Two");
    EXPECT_EQ(choice.target("1"), std::nullopt);

    // Starting another listing empties the list until it arrives.
    choice.beginListing();
    EXPECT_TRUE(choice.availableTargets().empty());
}

TEST(WindowChoice, findsTheFirstWindowWhoseMenuTitleContainsTheText) {
    WindowChoice choice;
    // The third window's flag is false, and the "(minimized)" match below shows that its menu
    // title carries that marker.
    choice.showTargets({{"1", "Firefox", "Meet - Weekly", true},
                        {"2", "Orvanta Test", "Slides", true},
                        {"3", "Other", "Slides copy", false}});
    // The match is case-insensitive and covers the application name as well as the window title.
    EXPECT_EQ(choice.targetTitled("orvanta test")->id, "2");
    // Both windows 2 and 3 contain "slides", and the earlier one in the list wins.
    EXPECT_EQ(choice.targetTitled("SLIDES")->id, "2");
    EXPECT_EQ(choice.targetTitled("(minimized)")->id, "3");
    EXPECT_EQ(choice.targetTitled("absent"), std::nullopt);
}

TEST(WindowChoice, listingErrorMessages) {
    // Any value is wrapped in an exception_ptr, so a thrown non-exception such as an int can be
    // tested.
    auto message = [](auto error) {
        return WindowChoice::listingErrorMessage(std::make_exception_ptr(error));
    };
    // A describer failure is spoken as its own message, with surrounding whitespace trimmed.
    EXPECT_EQ(message(OrvantaError::describerUnavailable("  X server gone \n")), "X server gone");
    // A blank message, any other OrvantaError kind, an empty what() or a non-exception all fall
    // back to the generic sentence.
    EXPECT_EQ(message(OrvantaError::describerUnavailable("  ")), "Unable to list windows.");
    EXPECT_EQ(message(OrvantaError::captureUnavailable()), "Unable to list windows.");
    EXPECT_EQ(message(std::runtime_error(" Cannot open display ")), "Cannot open display");
    EXPECT_EQ(message(std::runtime_error("")), "Unable to list windows.");
    EXPECT_EQ(message(42), "Unable to list windows.");
}

} // namespace
} // namespace orvanta::app
