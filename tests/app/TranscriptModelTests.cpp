#include "Orvanta/app/TranscriptModel.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/RecordingLog.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvanta::app {
namespace {

using testing::readFileText;
using testing::RecordingLog;
using testing::TempDirectory;

TEST(TranscriptModelTest, KeepsEntriesInOrderAndTellsObservers) {
    TempDirectory home;
    RecordingLog log;
    TranscriptModel model(
        TranscriptStore(home / "Transcripts"), [] { return false; }, log.function());
    std::vector<TranscriptModel::Entry> seen;
    model.addObserver([&](const TranscriptModel::Entry& entry) { seen.push_back(entry); });

    model.appendDescription(SceneDescription{"A chart.", "ocr", true, false, std::nullopt}, 10);
    model.append("Capture unavailable", 20);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].isDescription);
    EXPECT_EQ(seen[0].text, "Model: ocr | OCR grounded: yes | Grounding dropped: no\nA chart.");
    EXPECT_FALSE(seen[1].isDescription);
    EXPECT_EQ(model.text(), seen[0].formatted() + seen[1].formatted());
    EXPECT_FALSE(std::filesystem::exists(home / "Transcripts"));
    EXPECT_TRUE(log.lines().empty());
}

// The window reads line by line: time and text first, one sentence a line, the model
// line after the text; the file keeps its own format.
TEST(TranscriptModelTest, DisplaysTimeAndTextFirstOneSentenceALine) {
    const Instant at = 1000;
    const std::string time = TranscriptStore::timeOfDay(at);
    ASSERT_EQ(time.size(), 8u);
    struct Case {
        const char* name;
        TranscriptModel::Entry entry;
        std::string displayed;
    };
    const Case cases[] = {
        {"description",
         {"Model: ocr | OCR grounded: yes | Grounding dropped: no\nThe slide is titled "
          "\"Results\". It has 2 points.  First: growth of 3.5 percent? Second: costs!",
          at, true},
         time + " The slide is titled \"Results\".\nIt has 2 points.\nFirst: growth of 3.5 "
                "percent?\nSecond: costs!\nModel: ocr | OCR grounded: yes | Grounding dropped: "
                "no\n\n"},
        {"message", {"Capture unavailable", at, false}, time + " Capture unavailable\n\n"},
        {"trailing space", {"Done. ", at, false}, time + " Done.\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.entry.displayed(), c.displayed) << c.name;
        EXPECT_EQ(c.entry.formatted(), "[" + TranscriptStore::formattedEntry("", at).substr(1, 19) +
                                           "]\n" + c.entry.text + "\n\n")
            << c.name;
    }
}

TEST(TranscriptModelTest, SavesWhenEnabledAndLogsFailuresWithoutLosingEntries) {
    TempDirectory home;
    RecordingLog log;
    bool saving = true;
    TranscriptModel model(
        TranscriptStore(home / "Transcripts"), [&] { return saving; }, log.function());
    model.append("first", 1000);
    saving = false;
    model.append("not saved", 1001);
    EXPECT_EQ(readFileText(model.store().fileURL(1000)),
              TranscriptStore::formattedEntry("first", 1000));

    std::filesystem::remove_all(home / "Transcripts");
    std::ofstream(home / "Transcripts") << "in the way";
    saving = true;
    model.append("third", 1002);
    ASSERT_EQ(log.linesStartingWith("transcriptSaveFailed: ").size(), 1u);
    EXPECT_EQ(model.entries().size(), 3u);
}

// The folder cannot be written for a while (here a file stands in its way): entries wait
// in order, the problem is told once with the folder, and everything is written when
// saving works again.
TEST(TranscriptModelTest, UnsavedEntriesWaitAndAreWrittenInOrderOnceSavingWorks) {
    TempDirectory home;
    RecordingLog log;
    TranscriptModel model(
        TranscriptStore(home / "Transcripts"), [] { return true; }, log.function());
    std::vector<std::string> notices;
    model.setSaveProblemNotice([&](const std::string& text) {
        notices.push_back(text);
        model.append(text, 1001.5); // as the application does: the notice is an entry too
    });
    std::ofstream(home / "Transcripts") << "in the way";

    model.append("first", 1001);
    model.append("second", 1002);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Transcripts are not being saved to " + (home / "Transcripts").string() +
                              ": the files cannot be written. Orvanta keeps them and saves them "
                              "when it can.");
    EXPECT_EQ(model.unsavedCount(), 3u);

    std::filesystem::remove(home / "Transcripts");
    model.append("third", 1003);
    EXPECT_EQ(model.unsavedCount(), 0u);
    EXPECT_EQ(readFileText(model.store().fileURL(1003)), model.text());
    EXPECT_EQ(log.linesStartingWith("transcriptSavingResumed").size(), 1u);

    // A later failure is told again.
    std::filesystem::remove_all(home / "Transcripts");
    std::ofstream(home / "Transcripts") << "in the way";
    model.append("fourth", 1004);
    EXPECT_EQ(notices.size(), 2u);
}

TEST(TranscriptModelTest, NotSavedMessageNamesTheReason) {
    struct Case {
        std::errc error;
        const char* reason;
    };
    for (const Case& c : {Case{std::errc::no_space_on_device, "the disk is full"},
                          Case{std::errc::read_only_file_system, "the folder cannot be written"},
                          Case{std::errc::permission_denied, "the folder cannot be written"},
                          Case{std::errc::io_error, "the files cannot be written"}}) {
        EXPECT_EQ(TranscriptModel::notSavedMessage("/home/a/Documents/Orvanta Transcripts",
                                                   std::make_error_code(c.error)),
                  std::string("Transcripts are not being saved to /home/a/Documents/Orvanta "
                              "Transcripts: ") +
                      c.reason + ". Orvanta keeps them and saves them when it can.");
    }
}

} // namespace
} // namespace orvanta::app
