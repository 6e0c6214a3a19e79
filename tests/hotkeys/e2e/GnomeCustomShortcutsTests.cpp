// GNOME's custom shortcuts written through the real gsettings, into a private keyfile
// settings store instead of the user's.

#include "Orvanta/hotkeys/gnome/GnomeCustomShortcuts.hpp"

#include "OrvantaKit/core/SettingsStore.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvanta::hotkeys::gnome {
namespace {

// The schema whose custom-keybindings list holds the paths of relocatable entries; folder is the
// prefix shared by those paths.
const std::string mediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
const std::string folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

class GnomeCustomShortcutsTest : public ::testing::Test {
  protected:
    // The environment is set before isAvailable and before any gsettings run, so every run of the
    // tool reads the keyfile under the temporary config directory.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        if (!desktop.isAvailable())
            GTEST_SKIP() << "GNOME's media-keys settings are not installed";
    }
    void TearDown() override {
        ::unsetenv("GSETTINGS_BACKEND");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // Uses the same runner the grabber uses and drops one trailing newline. Values come back in
    // GVariant text form, which is why the expectations carry quotes.
    std::string get(const std::string& schema, const std::string& key) {
        std::string output;
        EXPECT_EQ(run({"get", schema, key}, &output), 0);
        if (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }
    // Reads one key of the relocatable entry at folder + "orvanta-" + command + "/".
    std::string entry(const std::string& command, const std::string& key) {
        return get(mediaKeys + ".custom-keybinding:" + folder + "orvanta-" + command + "/", key);
    }

    // The command name is the settings key with its 15-character "orvanta.hotkey." prefix cut off.
    // Question is the exception and uses "ask-about-current-frame".
    std::vector<GnomeCustomShortcuts::Entry> entries(const SettingsStore& settings) {
        std::vector<GnomeCustomShortcuts::Entry> result;
        for (const HotkeyAssignment& key : HotkeyTable::assignments(settings))
            result.push_back({key, key.action == HotkeyAction::question
                                       ? "ask-about-current-frame"
                                       : HotkeyTable::settingsKey(key.action).substr(15)});
        return result;
    }

    testing::TempDirectory config;
    GnomeCustomShortcuts::Run run = GnomeCustomShortcuts::systemGsettings();
    // The install path contains a space, so the written command has to quote it.
    GnomeCustomShortcuts desktop{run, "/opt/my apps/orvanta"};
};

TEST_F(GnomeCustomShortcutsTest, AddsTheNineKeysBesideTheUsersOwnAndReplacesThemLater) {
    // Seeds one entry of the user's own, so the test can check that Orvanta's entries are appended
    // after it.
    ASSERT_EQ(run({"set", mediaKeys, "custom-keybindings", "['" + folder + "custom0/']"}, nullptr),
              0);
    auto settings = SettingsStore::inMemory();
    auto result = desktop.add(entries(*settings));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.added.size(), 9u);
    EXPECT_EQ(entry("describe", "binding"), "'<Super><Alt>d'");
    EXPECT_EQ(entry("describe", "command"), "\"'/opt/my apps/orvanta' ctl describe\"");
    EXPECT_EQ(entry("describe", "name"), "'Orvanta: describes the shared window'");
    EXPECT_EQ(entry("faster", "binding"), "'<Super><Alt>Up'");
    EXPECT_EQ(entry("ask-about-current-frame", "binding"), "'<Super><Alt>q'");
    const std::string listed = get(mediaKeys, "custom-keybindings");
    // A position of 1 means the list starts, right after '[', with the user's entry directly
    // followed by describe's.
    EXPECT_EQ(listed.find("'" + folder + "custom0/', '" + folder + "orvanta-describe/'"), 1u)
        << listed;
    EXPECT_EQ(GnomeCustomShortcuts::sentence(result).substr(0, 66),
              "Desktop shortcuts added: Super Alt D describes the shared window. ");

    // Adding again with a changed key rewrites Orvanta's entries without listing them twice;
    // the screen reader's own key is never taken.
    settings->setString("orvanta.hotkey.silence", "Super+Alt+S");
    result = desktop.add(entries(*settings));
    EXPECT_EQ(result.added.size(), 8u);
    // Super+Alt+S is reported as left out instead of written, so only eight entries are added. The
    // list text is unchanged, so no path appears twice.
    EXPECT_EQ(result.leftOut, std::vector<HotkeyBinding>{*HotkeyBinding::parse("Super+Alt+S")});
    EXPECT_EQ(get(mediaKeys, "custom-keybindings"), listed);
    EXPECT_NE(GnomeCustomShortcuts::sentence(result).find(
                  "Super Alt S was left out: the desktop uses it to switch the screen reader on "
                  "and off."),
              std::string::npos);
}

TEST_F(GnomeCustomShortcutsTest, AFailingSettingsToolIsSaid) {
    // This runner succeeds for every "get" and fails every other command, so nothing can be
    // written.
    GnomeCustomShortcuts broken([](const std::vector<std::string>& arguments,
                                   std::string*) { return arguments[0] == "get" ? 0 : 1; },
                                "orvanta");
    auto result = broken.add(entries(*SettingsStore::inMemory()));
    EXPECT_TRUE(result.added.empty());
    EXPECT_EQ(GnomeCustomShortcuts::sentence(result),
              "Orvanta could not change the desktop's shortcut settings.");
}

} // namespace
} // namespace orvanta::hotkeys::gnome
