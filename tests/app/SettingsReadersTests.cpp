/*
 * Tests the settings readers. Each reader returns the stored value when it has the right kind;
 * otherwise it writes its default back and returns that default. The table pairs each flag key
 * with its reader and default, so one loop checks all nine flags. Verbosity is checked separately
 * because it is stored as a string.
 */
#include "Orvanta/app/SettingsReaders.hpp"

#include <gtest/gtest.h>

namespace orvanta::app {
namespace {

// One row: the key, the reader, and the default it must write.
struct FlagReader {
    const char* key;
    bool (*read)(SettingsStore&);
    bool defaultValue;
};

const FlagReader flagReaders[] = {
    {settingskeys::useStubs, useStubs, false},
    {settingskeys::useOCRGrounding, useOCRGrounding, true},
    {settingskeys::autoDescribeOnChange, autoDescribeOnChange, false},
    {settingskeys::describeChangesOnly, describeChangesOnly, true},
    {settingskeys::focusSharedContent, focusSharedContent, true},
    {settingskeys::meetingAwareSpeech, meetingAwareSpeech, false},
    {settingskeys::panLeft, panLeft, true},
    {settingskeys::automaticallySaveTranscript, automaticallySaveTranscript, false},
    {settingskeys::playDescribeCommandSound, playDescribeCommandSound, true},
};

TEST(SettingsReadersTest, FlagsStoreTheirDefaultOnFirstReadAndKeepStoredValues) {
    for (const FlagReader& reader : flagReaders) {
        SCOPED_TRACE(reader.key);
        // A fresh store for each flag, so the first read always finds the key unset.
        auto settings = SettingsStore::inMemory();
        EXPECT_EQ(reader.read(*settings), reader.defaultValue);
        EXPECT_EQ(settings->boolValue(reader.key), reader.defaultValue);

        settings->setBool(reader.key, !reader.defaultValue);
        EXPECT_EQ(reader.read(*settings), !reader.defaultValue);

        // A value of the wrong kind is replaced by the default.
        settings->setString(reader.key, "yes");
        EXPECT_EQ(reader.read(*settings), reader.defaultValue);
        EXPECT_EQ(settings->boolValue(reader.key), reader.defaultValue);
    }
}

TEST(SettingsReadersTest, VerbosityFallsBackToStandardAndStoresIt) {
    auto settings = SettingsStore::inMemory();
    EXPECT_EQ(selectedVerbosity(*settings), VerbosityLevel::standard);
    EXPECT_EQ(settings->stringValue(settingskeys::verbosityLevel), "standard");

    settings->setString(settingskeys::verbosityLevel, "detailed");
    EXPECT_EQ(selectedVerbosity(*settings), VerbosityLevel::detailed);

    // An unknown level name is replaced by "standard", which is also stored.
    settings->setString(settingskeys::verbosityLevel, "verbose");
    EXPECT_EQ(selectedVerbosity(*settings), VerbosityLevel::standard);
    EXPECT_EQ(settings->stringValue(settingskeys::verbosityLevel), "standard");
}

} // namespace
} // namespace orvanta::app
