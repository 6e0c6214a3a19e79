#include "Orvanta/shell/SettingsFileWatcher.hpp"

#include "tests/shell/QtTestApplication.hpp"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvanta {
namespace {

struct SettingsFileWatcherTest : ::testing::Test {
    SettingsFileWatcherTest() { testing::qtTestApplication(); }

    void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::trunc) << text;
    }
    // As editors and the settings store save: a new file renamed over the old one.
    void replace(const std::string& text) {
        write(file.string() + ".new", text);
        std::filesystem::rename(file.string() + ".new", file);
    }
    // Waits for a report, then for the quiet time to pass without another one.
    int reportsAfterSettling(int before) {
        QTest::qWaitFor([&] { return reports > before; }, 10000);
        QTest::qWait(1000);
        return reports - before;
    }

    QTemporaryDir folder;
    std::filesystem::path file =
        std::filesystem::path(folder.path().toStdString()) / "orvanta" / "settings.json";
    int reports = 0;
};

TEST_F(SettingsFileWatcherTest, ReportsWritesInPlaceAndRenamesOnceEach) {
    SettingsFileWatcher watcher(file, [this] { ++reports; });
    write(file, "{}"); // the folder was made by the watcher, the file is new
    EXPECT_EQ(reportsAfterSettling(0), 1);
    write(file, R"({"orvanta.hotkey.describe": "Super+Alt+J"})");
    EXPECT_EQ(reportsAfterSettling(1), 1);
    replace(R"({"orvanta.hotkey.describe": "Super+Alt+K"})");
    EXPECT_EQ(reportsAfterSettling(2), 1);
    // After a rename the watch follows the name to the new file.
    write(file, R"({"orvanta.hotkey.describe": "Super+Alt+L"})");
    EXPECT_EQ(reportsAfterSettling(3), 1);
}

TEST_F(SettingsFileWatcherTest, ABurstOfChangesIsReportedOnce) {
    write((std::filesystem::create_directories(file.parent_path()), file), "{}");
    SettingsFileWatcher watcher(file, [this] { ++reports; });
    for (int i = 0; i < 5; ++i) {
        replace("{}");
        write(file, "{ }");
    }
    EXPECT_EQ(reportsAfterSettling(0), 1);
}

} // namespace
} // namespace orvanta
