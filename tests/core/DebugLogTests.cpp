#include "OrvantaKit/core/DebugLog.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace orvanta {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(DebugLog, LineFormat) {
    // 2026-03-05T14:03:07.123Z
    EXPECT_EQ(DebugLog::formatLine(1772719387.1234, "tick hasFrame=true"),
              "2026-03-05T14:03:07.123Z tick hasFrame=true\n");
    EXPECT_EQ(DebugLog::formatLine(0, "a\nb\nc\rd"), "1970-01-01T00:00:00.000Z a b c\rd\n");
}

TEST(DebugLog, DisabledCreatesNothing) {
    testing::TempDirectory dir;
    auto settings = SettingsStore::inMemory();
    DebugLog log(settings, dir / "state/orvanta/Orvanta.log");
    log.record("absent key");
    settings->setBool(DebugLog::defaultsKey, false);
    log.record("false key");
    log.flush();
    EXPECT_FALSE(fs::exists(dir / "state"));
}

TEST(DebugLog, EnabledCreatesFolderAndAppendsInOrderUntilSwitchedOff) {
    testing::TempDirectory dir;
    auto settings = SettingsStore::inMemory();
    settings->setBool(DebugLog::defaultsKey, true);
    fs::path file = dir / "state/orvanta/Orvanta.log";
    DebugLog log(settings, file);
    for (int i = 0; i < 50; ++i)
        log.record("line " + std::to_string(i));
    log.flush();
    settings->setBool(DebugLog::defaultsKey, false);
    log.record("not written");
    log.flush();

    auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 50u);
    std::regex format(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z line \d+)");
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], format)) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(" line " + std::to_string(i)));
    }
}

TEST(DebugLog, UnwritableFolderDropsLinesSilently) {
    testing::TempDirectory dir;
    std::ofstream(dir / "blocker") << "a file where the folder should be";
    auto settings = SettingsStore::inMemory();
    settings->setBool(DebugLog::defaultsKey, true);
    DebugLog log(settings, dir / "blocker/orvanta/Orvanta.log");
    log.record("dropped");
    log.flush();
    EXPECT_FALSE(fs::exists(dir / "blocker/orvanta"));
}

mode_t permissionBits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The log holds window titles: its folder and files are the user's alone, also a log
// left readable by an earlier version; it is rotated once it reaches its size limit.
TEST(DebugLog, PrivateFilesRotatedAtTheSizeLimit) {
    testing::TempDirectory dir;
    ::umask(022);
    auto settings = SettingsStore::inMemory();
    settings->setBool(DebugLog::defaultsKey, true);
    const fs::path file = dir / "state/orvanta/Orvanta.log";
    fs::create_directories(dir / "state");
    DebugLog log(settings, file, 300);
    log.record("first");
    log.flush();
    EXPECT_EQ(permissionBits(dir / "state/orvanta"), 0700u);
    EXPECT_EQ(permissionBits(file), 0600u);
    ::chmod(file.c_str(), 0644);

    for (int i = 0; i < 6; ++i)
        log.record("line " + std::to_string(i) + " " + std::string(40, 'x'));
    log.flush();
    const auto newer = readLines(file);
    const auto older = readLines(file.string() + ".1");
    ASSERT_FALSE(newer.empty());
    ASSERT_FALSE(older.empty());
    EXPECT_TRUE(older.front().ends_with(" first"));
    EXPECT_TRUE(newer.back().find(" line 5 ") != std::string::npos);
    EXPECT_EQ(older.size() + newer.size(), 7u);
    EXPECT_LE(fs::file_size(file), 300u);
    EXPECT_EQ(permissionBits(file), 0600u);
    EXPECT_EQ(permissionBits(file.string() + ".1"), 0600u);
}

} // namespace
} // namespace orvanta
