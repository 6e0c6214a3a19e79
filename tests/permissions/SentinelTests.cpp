/*
 * Tests the sentinel that watches the window list for system permission prompts. systemDialogs
 * keeps only entries whose owner is in a fixed table, with names trimmed and a missing layer read
 * as 0. The sentinel speaks and reveals each prompt the first time a scan sees it, holds off while
 * a description is running, and rescans every 3 s through the scheduler it is given. The fixture
 * captures that scheduled callback in tick so tests can fire scans by hand.
 */
#include "Orvanta/permissions/PermissionDialogSentinel.hpp"

#include <gtest/gtest.h>

namespace orvanta::permissions {
namespace {

using Dialog = PermissionDialogSentinel::Dialog;

const std::string untitledText = "A system permission dialog appeared. I have brought it to the "
                                 "front of the screen. Please answer it.";

std::string titledText(const std::string& title) {
    return "A system permission dialog appeared. I have brought it to the front of the screen. "
           "It says: " +
           title + ". Please answer it.";
}

// The parameters come in a different order from the struct's fields (owner, name, layer, number),
// and the layer defaults to 0.
WindowListEntry entry(std::optional<std::string> owner, std::optional<std::string> name,
                      std::optional<std::int64_t> number, std::optional<std::int64_t> layer = 0) {
    return WindowListEntry{std::move(owner), std::move(name), layer, number};
}

struct SentinelTest : ::testing::Test {
    std::vector<WindowListEntry> windows;
    std::vector<std::string> spoken;
    std::vector<Dialog> revealed;
    bool describing = false;
    int schedules = 0;
    std::function<void()> tick;

    std::unique_ptr<PermissionDialogSentinel> make(bool withSpeech = true) {
        PermissionDialogSentinel::Speak speak;
        if (withSpeech)
            speak = [this](const std::string& text) { spoken.push_back(text); };
        return std::make_unique<PermissionDialogSentinel>(
            [this] { return windows; }, speak, [this](const Dialog& d) { revealed.push_back(d); },
            [this] { return describing; },
            [this](double interval, std::function<void()> scan) {
                EXPECT_EQ(interval, 3.0);
                ++schedules;
                tick = std::move(scan);
                return std::make_shared<int>(0);
            });
    }
};

TEST(PermissionDialogSentinel, RecognisesTheDesktopsPromptWindowsByClass) {
    // Entries are kept by owner only: an unlisted owner or a missing owner is dropped, while a
    // blank title becomes nullopt and the lowercase agent name still matches.
    auto dialogs = PermissionDialogSentinel::systemDialogs({
        entry("polkit-gnome-authentication-agent-1", "  Authenticate \n", 7, 1),
        entry("Firefox", "Authenticate", 8),
        entry("Gcr-prompter", "   ", 9),
        entry(std::nullopt, "No owner", 10),
        entry("Xdg-desktop-portal-gnome", std::nullopt, std::nullopt, std::nullopt),
    });
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0], (Dialog{"polkit-gnome-authentication-agent-1", "Authenticate", 1, 7}));
    EXPECT_EQ(dialogs[1], (Dialog{"Gcr-prompter", std::nullopt, 0, 9}));
    EXPECT_EQ(dialogs[2], (Dialog{"Xdg-desktop-portal-gnome", std::nullopt, 0, std::nullopt}));
    // With a window number, the identifier is owner|number; without one it is owner|title|layer,
    // with an empty slot for a missing title, as in "Xdg-desktop-portal-gnome||0".
    EXPECT_EQ(dialogs[0].identifier(), "polkit-gnome-authentication-agent-1|7");
    EXPECT_EQ(dialogs[2].identifier(), "Xdg-desktop-portal-gnome||0");
    EXPECT_EQ((Dialog{"Lxpolkit", "Password", 3, std::nullopt}).identifier(),
              "Lxpolkit|Password|3");
}

TEST(PermissionDialogSentinel, OwnerTableCoversTheCommonAgentsPortalsAndKeyring) {
    for (const char* owner :
         {"Polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1",
          "lxqt-policykit-agent", "Lxpolkit", "Xfce-polkit", "Polkit-mate-authentication-agent-1",
          "Xdg-desktop-portal-gnome", "xdg-desktop-portal-kde", "Xdg-desktop-portal-gtk",
          "Gcr-prompter"}) {
        EXPECT_TRUE(PermissionDialogSentinel::isSystemDialogOwner(owner)) << owner;
        // Every listed owner maps to a non-empty entry in the table.
        EXPECT_FALSE(PermissionDialogSentinel::systemDialogOwnerTable().at(owner).empty());
    }
    EXPECT_FALSE(PermissionDialogSentinel::isSystemDialogOwner("gnome-terminal-server"));
}

TEST_F(SentinelTest, AnnouncesEachNewPromptOnceInListOrder) {
    auto sentinel = make();
    windows = {entry("Polkit-gnome-authentication-agent-1", " Authentication Required ", 5),
               entry("Gcr-prompter", "", 6)};
    // start() scans at once and schedules the repeat exactly once, announcing in list order with
    // the trimmed title or the untitled text.
    sentinel->start();
    EXPECT_EQ(schedules, 1);
    EXPECT_EQ(spoken,
              (std::vector<std::string>{titledText("Authentication Required"), untitledText}));
    ASSERT_EQ(revealed.size(), 2u);
    EXPECT_EQ(revealed[0].windowNumber, 5);
    EXPECT_EQ(revealed[1].windowNumber, 6);

    tick(); // same prompts: nothing
    EXPECT_EQ(spoken.size(), 2u);

    windows.pop_back(); // one closes …
    tick();
    // A prompt that a scan did not see counts as new again when it returns.
    windows.push_back(entry("Gcr-prompter", "", 6)); // … and comes back: announced again
    tick();
    EXPECT_EQ(spoken.size(), 3u);
    EXPECT_EQ(revealed.size(), 3u);
    sentinel->start(); // already started
    EXPECT_EQ(schedules, 1);
}

TEST_F(SentinelTest, WaitsForADescriptionToEndBeforeAnnouncing) {
    auto sentinel = make();
    describing = true;
    windows = {entry("Xfce-polkit", "Password", 5)};
    // While a description runs, the scan says nothing; the prompt is still new on the next scan.
    sentinel->scan();
    EXPECT_TRUE(spoken.empty());
    describing = false;
    sentinel->scan();
    EXPECT_EQ(spoken, (std::vector<std::string>{titledText("Password")}));
}

TEST_F(SentinelTest, PromptWithoutNumberIsNewWhenItsTitleChanges) {
    auto sentinel = make();
    windows = {entry("Lxpolkit", "Step 1", std::nullopt)};
    sentinel->scan();
    windows = {entry("Lxpolkit", "Step 2", std::nullopt)};
    sentinel->scan();
    // Without a window number the title is part of the identifier, so a changed title reads as a
    // new prompt.
    EXPECT_EQ(spoken, (std::vector<std::string>{titledText("Step 1"), titledText("Step 2")}));
}

TEST_F(SentinelTest, WithoutSpeechNothingIsScheduledScannedOrRevealed) {
    // Without a speak callback the sentinel is inert: no timer, no scan output, no reveal.
    auto sentinel = make(false);
    windows = {entry("Gcr-prompter", "Unlock", 5)};
    sentinel->start();
    sentinel->scan();
    sentinel->revealSystemDialog();
    EXPECT_EQ(schedules, 0);
    EXPECT_TRUE(revealed.empty());
}

TEST_F(SentinelTest, RevealOnDemandBringsOnePromptForwardSilently) {
    auto sentinel = make();
    sentinel->revealSystemDialog();
    EXPECT_TRUE(revealed.empty());
    windows = {entry("Editor", "Notes", 4), entry("Gcr-prompter", "Unlock", 5),
               entry("Lxpolkit", "Password", 6)};
    // Reveal brings forward the first system prompt in list order, skipping other windows, and
    // speaks nothing.
    sentinel->revealSystemDialog();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].windowNumber, 5);
    EXPECT_TRUE(spoken.empty());
}

} // namespace
} // namespace orvanta::permissions
