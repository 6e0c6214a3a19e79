#include "OrvantaKit/transcript/TranscriptStore.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace orvanta {
namespace {

using testing::readFileText;
using testing::TempDirectory;

// The instant of a local wall-clock time, whatever the machine's time zone.
Instant localInstant(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return Instant(std::mktime(&parts));
}

TEST(TranscriptStoreTest, FormatsEntriesAndDescriptionTexts) {
    EXPECT_EQ(TranscriptStore::formattedEntry("Slide shows a bar chart.",
                                              localInstant(2025, 1, 31, 14, 3, 22) + 0.75),
              "[2025-01-31 14:03:22]\nSlide shows a bar chart.\n\n");

    struct Case {
        bool ocrGrounded, groundingDropped;
        const char* line;
    };
    for (const Case& c : {Case{true, false, "OCR grounded: yes | Grounding dropped: no"},
                          Case{false, true, "OCR grounded: no | Grounding dropped: yes"}}) {
        SceneDescription description{"Title: Plans.", "fastvlm", c.ocrGrounded, c.groundingDropped,
                                     std::nullopt};
        EXPECT_EQ(TranscriptStore::descriptionEntryText(description),
                  std::string("Model: fastvlm | ") + c.line + "\nTitle: Plans.");
    }
}

TEST(TranscriptStoreTest, DisabledTouchesNothing) {
    TempDirectory home;
    TranscriptStore store(home / "Documents" / TranscriptStore::defaultDirectoryName);
    EXPECT_EQ(store.append("text", localInstant(2025, 1, 31, 9, 0, 0), false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home / "Documents"));
}

TEST(TranscriptStoreTest, EntriesGoToTheFileOfTheirLocalDay) {
    TempDirectory home;
    TranscriptStore store(home / "Documents" / "Orvanta Transcripts");
    auto late = store.append("late", localInstant(2025, 1, 31, 23, 59, 59), true);
    auto early = store.append("early", localInstant(2025, 2, 1, 0, 0, 1), true);
    auto again = store.append("again", localInstant(2025, 2, 1, 8, 30, 0), true);
    ASSERT_TRUE(late && early && again);
    EXPECT_EQ(late->filename(), "2025-01-31.txt");
    EXPECT_EQ(*early, *again);
    EXPECT_EQ(readFileText(*late), "[2025-01-31 23:59:59]\nlate\n\n");
    EXPECT_EQ(readFileText(*early),
              "[2025-02-01 00:00:01]\nearly\n\n[2025-02-01 08:30:00]\nagain\n\n");
}

TEST(TranscriptStoreTest, AFolderThatCannotBeMadeFailsTheCall) {
    TempDirectory home;
    std::ofstream(home / "Documents") << "a file where the folder should be";
    TranscriptStore store(home / "Documents" / "Orvanta Transcripts");
    EXPECT_THROW(store.append("text", localInstant(2025, 1, 31, 9, 0, 0), true),
                 std::filesystem::filesystem_error);
}

mode_t permissionBits(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Transcripts hold meeting content: other local accounts must not read them. A folder
// the person made already keeps its mode.
TEST(TranscriptStoreTest, NewFoldersAndFilesAreTheUsersOnly) {
    TempDirectory home;
    ::umask(022);
    TranscriptStore fresh(home / "Documents" / "Orvanta Transcripts");
    auto file = fresh.append("text", localInstant(2025, 1, 31, 9, 0, 0), true);
    ASSERT_TRUE(file);
    EXPECT_EQ(permissionBits(fresh.rootDirectory()), 0700u);
    EXPECT_EQ(permissionBits(*file), 0600u);

    std::filesystem::create_directory(home / "Shared");
    ::chmod((home / "Shared").c_str(), 0755);
    TranscriptStore chosen(home / "Shared");
    auto chosenFile = chosen.append("text", localInstant(2025, 1, 31, 9, 0, 0), true);
    ASSERT_TRUE(chosenFile);
    EXPECT_EQ(permissionBits(home / "Shared"), 0755u);
    EXPECT_EQ(permissionBits(*chosenFile), 0600u);
}

// Two writers appending to the same day's file at once (two stores, as two processes
// would have) keep every entry whole.
TEST(TranscriptStoreTest, ConcurrentWritersNeverOverwriteEachOther) {
    TempDirectory home;
    TranscriptStore store(home.path());
    const Instant date = localInstant(2025, 3, 4, 10, 0, 0);
    const int entriesEach = 200;
    const std::string longText(3000, 'x');
    auto writer = [&](const std::string& name) {
        TranscriptStore own(home.path());
        for (int i = 0; i < entriesEach; ++i)
            own.append(name + std::to_string(i) + " " + longText, date, true);
    };
    std::thread first(writer, "first ");
    std::thread second(writer, "second ");
    first.join();
    second.join();

    const std::string all = readFileText(store.fileURL(date));
    const std::string header = "[2025-03-04 10:00:00]\n";
    std::size_t entries = 0;
    for (std::size_t at = 0; at < all.size(); ++entries) {
        ASSERT_EQ(all.compare(at, header.size(), header), 0) << "entry " << entries;
        std::size_t end = all.find("\n\n", at + header.size());
        ASSERT_NE(end, std::string::npos);
        std::string text = all.substr(at + header.size(), end - at - header.size());
        EXPECT_TRUE(text.ends_with(" " + longText));
        at = end + 2;
    }
    EXPECT_EQ(entries, std::size_t(2 * entriesEach));
}

} // namespace
} // namespace orvanta
