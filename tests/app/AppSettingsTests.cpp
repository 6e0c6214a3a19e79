/*
 * Checks how the flag and verbosity settings read the store: a missing value is replaced by the
 * default and written back, a stored value of the right kind is kept, and a value of the wrong
 * kind or an unknown text is overwritten with the default. The last test checks that every setting
 * has its own key and that every toggle appears in the menu built from the default state with its
 * title and default check mark.
 */
#include "Orvanta/app/AppSettings.hpp"
#include "Orvanta/app/SettingToggles.hpp"
#include "Orvanta/app/StatusMenuModel.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvanta::app {
namespace {

// Pairs a setting with the default the tests expect, written out here so a changed default in the
// settings table fails the test.
struct FlagReader {
    const FlagSetting& setting;
    bool defaultValue;
};

const FlagReader flagReaders[] = {
    {appsettings::useStubs, false},
    {appsettings::useOCRGrounding, true},
    {appsettings::autoDescribeOnChange, false},
    {appsettings::describeChangesOnly, true},
    {appsettings::focusSharedContent, true},
    {appsettings::meetingAwareSpeech, false},
    {appsettings::panLeft, true},
    {appsettings::automaticallySaveTranscript, false},
    {appsettings::playDescribeCommandSound, true},
};

TEST(SettingsReadersTest, FlagsStoreTheirDefaultOnFirstReadAndKeepStoredValues) {
    for (const FlagReader& reader : flagReaders) {
        const char* key = reader.setting.key;
        SCOPED_TRACE(key);
        // A fresh in-memory store for each flag, so one flag's writes cannot hide another's
        // default.
        auto settings = SettingsStore::inMemory();
        EXPECT_EQ(reader.setting.read(*settings), reader.defaultValue);
        // The first read stores the default it returned.
        EXPECT_EQ(settings->boolValue(key), reader.defaultValue);

        settings->setBool(key, !reader.defaultValue);
        EXPECT_EQ(reader.setting.read(*settings), !reader.defaultValue);

        // A value of the wrong kind is replaced by the default.
        settings->setString(key, "yes");
        // A string under a bool key reads as the default and is replaced by it.
        EXPECT_EQ(reader.setting.read(*settings), reader.defaultValue);
        EXPECT_EQ(settings->boolValue(key), reader.defaultValue);
    }
}

TEST(SettingsReadersTest, VerbosityFallsBackToStandardAndStoresIt) {
    const VerbositySetting& verbosity = appsettings::verbosityLevel;
    auto settings = SettingsStore::inMemory();
    EXPECT_EQ(verbosity.read(*settings), VerbosityLevel::standard);
    EXPECT_EQ(settings->stringValue(verbosity.key), "standard");

    settings->setString(verbosity.key, "detailed");
    EXPECT_EQ(verbosity.read(*settings), VerbosityLevel::detailed);

    settings->setString(verbosity.key, "verbose");
    // An unknown level falls back to standard and the stored text is rewritten.
    EXPECT_EQ(verbosity.read(*settings), VerbosityLevel::standard);
    EXPECT_EQ(settings->stringValue(verbosity.key), "standard");
}

// A row added to the table gets its own key, and its menu item is in the menu.
TEST(AppSettingsTest, KeysAreDistinctAndEveryToggleIsInTheMenu) {
    // The verbosity key is seeded first, so a flag reusing it also fails the insert.
    std::set<std::string> keys{appsettings::verbosityLevel.key};
    for (const FlagSetting* setting : appsettings::flags)
        EXPECT_TRUE(keys.insert(setting->key).second) << setting->key;

    // Built from a default state, so each item's check mark must equal its setting's default.
    const MenuItem menu = StatusMenuModel::build(StatusMenuState{});
    for (const FlagSetting* setting : toggles::all()) {
        SCOPED_TRACE(setting->key);
        const MenuItem* item = menu.find(setting->menu->action);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, setting->menu->title);
        EXPECT_EQ(item->checked, setting->defaultValue);
    }
}

} // namespace
} // namespace orvanta::app
