#include "OrvantaKit/core/SettingsStore.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace orvanta {
namespace {

namespace fs = std::filesystem;

TEST(SettingsStore, TypedValuesRoundTripThroughTheFile) {
    testing::TempDirectory dir;
    fs::path file = dir / "orvanta/settings.json";
    {
        auto store = SettingsStore::atFile(file);
        store->setBool("orvanta.panLeft", true);
        store->setInt("orvanta.speech.volume", 125);
        store->setDouble("orvanta.speech.rate", 1.25);
        store->setString("orvanta.verbosity", "detailed");
        store->setString("orvanta.gone", "x");
        store->remove("orvanta.gone");
    }
    auto reopened = SettingsStore::atFile(file);
    EXPECT_EQ(reopened->boolValue("orvanta.panLeft"), true);
    EXPECT_EQ(reopened->intValue("orvanta.speech.volume"), 125);
    EXPECT_EQ(reopened->doubleValue("orvanta.speech.volume"), 125.0);
    EXPECT_EQ(reopened->doubleValue("orvanta.speech.rate"), 1.25);
    EXPECT_EQ(reopened->stringValue("orvanta.verbosity"), "detailed");
    EXPECT_FALSE(reopened->contains("orvanta.gone"));
    EXPECT_FALSE(reopened->boolValue("orvanta.missing").has_value());
    EXPECT_FALSE(reopened->flag("orvanta.missing"));
    // A value of another type is not read as text.
    EXPECT_FALSE(reopened->stringValue("orvanta.panLeft").has_value());
}

TEST(SettingsStore, ReadsEditsMadeByHand) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    auto store = SettingsStore::atFile(file);
    store->setBool("orvanta.debugLog", false);
    std::ofstream(file) << R"({"orvanta.debugLog": true, "orvanta.speech.volume": 150})";
    EXPECT_EQ(store->boolValue("orvanta.debugLog"), true);
    EXPECT_EQ(store->intValue("orvanta.speech.volume"), 150);
}

TEST(SettingsStore, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    std::ofstream(file) << "{\"orvanta.panLeft\": tru";
    auto store = SettingsStore::atFile(file);
    EXPECT_FALSE(store->contains("orvanta.panLeft"));

    int asideCount = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0) {
            ++asideCount;
            EXPECT_EQ(testing::readFileText(entry.path()), "{\"orvanta.panLeft\": tru");
        }
    }
    EXPECT_EQ(asideCount, 1);

    store->setBool("orvanta.panLeft", false);
    EXPECT_EQ(SettingsStore::atFile(file)->boolValue("orvanta.panLeft"), false);
}

TEST(SettingsStore, ConcurrentWritersLoseNothing) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    auto store = SettingsStore::atFile(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                store->setInt("orvanta.test." + std::to_string(t) + "." + std::to_string(i), i);
                store->boolValue("orvanta.debugLog");
            }
        });
    for (auto& writer : writers)
        writer.join();
    auto reopened = SettingsStore::atFile(file);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(
                reopened->intValue("orvanta.test." + std::to_string(t) + "." + std::to_string(i)),
                i);
    // Nothing but the settings file is left behind (no temporary files).
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(SettingsStore, InMemoryStoreWritesNoFile) {
    auto store = SettingsStore::inMemory();
    store->setString("orvanta.x", "y");
    EXPECT_EQ(store->stringValue("orvanta.x"), "y");
    EXPECT_TRUE(store->file().empty());
}

} // namespace
} // namespace orvanta
