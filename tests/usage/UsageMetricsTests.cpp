#include "OrvantaKit/usage/UsageEventCoding.hpp"
#include "OrvantaKit/usage/UsageMetrics.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace orvanta {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// A store in a temporary folder with a clock the test sets.
struct Store {
    testing::TempDirectory temp;
    fs::path directory = temp / "data/orvanta/usage";
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(1741083072);
    UsageMetrics metrics = make();

    UsageMetrics make() {
        auto clock = now;
        return UsageMetrics(
            [] {
                UsageSystemInfo info;
                info.chip = "Test CPU";
                info.osVersion = "Test OS 1";
                info.memoryGB = 8;
                info.thermalState = 1;
                return info;
            },
            directory, [clock] { return clock->load(); }, [] { return "1.2"; });
    }
    fs::path pending() const { return directory / UsageMetrics::pendingFileName; }
    fs::path uploaded() const { return directory / UsageMetrics::uploadedFileName; }
};

TEST(UsageMetrics, ConstructionCreatesNothing) {
    Store store;
    EXPECT_TRUE(store.metrics.allEvents().empty());
    EXPECT_FALSE(fs::exists(store.temp / "data"));
}

TEST(UsageMetrics, FirstEventCreatesFolderAndFileAndLaterEventsAppendWithSameID) {
    Store store;
    store.metrics.recordQuestionAsked();
    auto first = lines(testing::readFileText(store.pending()));
    ASSERT_EQ(first.size(), 1u);
    auto event = usagecoding::decodeLine(first[0]);
    ASSERT_TRUE(event);
    const std::string id = event->installID;
    EXPECT_EQ(first[0],
              "{\"appVersion\":\"1.2\",\"installID\":\"" + id +
                  "\",\"kind\":\"questionAsked\",\"timestamp\":\"2025-03-04T10:11:12Z\"}");

    store.now->store(1741083072 + 60.9);
    store.metrics.recordDescribeRequested(UsageDescribeSource::manual);
    store.metrics.recordDescribeCompleted(2.5, {});
    store.metrics.recordSessionInfo();
    std::string text = testing::readFileText(store.pending());
    EXPECT_EQ(text.back(), '\n');
    auto all = lines(text);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1],
              "{\"appVersion\":\"1.2\",\"describeSource\":\"manual\",\"installID\":\"" + id +
                  "\",\"kind\":\"describeRequested\",\"timestamp\":\"2025-03-04T10:12:12Z\"}");
    EXPECT_EQ(all[2], "{\"appVersion\":\"1.2\",\"installID\":\"" + id +
                          "\",\"kind\":\"describeCompleted\",\"latencyMs\":2500,"
                          "\"timestamp\":\"2025-03-04T10:12:12Z\"}");
    EXPECT_EQ(all[3], "{\"appVersion\":\"1.2\",\"chip\":\"Test CPU\",\"installID\":\"" + id +
                          "\",\"kind\":\"sessionInfo\",\"memoryGB\":8,\"osVersion\":\"Test OS 1\","
                          "\"thermalState\":1,\"timestamp\":\"2025-03-04T10:12:12Z\"}");
}

TEST(UsageMetrics, DurationsRoundToWholeMillisecondsHalvesAwayFromZero) {
    struct Case {
        double seconds;
        std::int64_t milliseconds;
    };
    for (auto c : std::vector<Case>{{0.0004, 0},
                                    {0.0005, 1},
                                    {1.2345, 1235},
                                    {2.0, 2000},
                                    {-0.5, 0},
                                    {-3.0, 0},
                                    {std::nan(""), 0}})
        EXPECT_EQ(UsageMetrics::milliseconds(c.seconds), c.milliseconds) << c.seconds;

    Store store;
    store.metrics.recordAnswerCompleted(1.2345);
    store.metrics.recordSessionEnd(-4);
    auto events = store.metrics.allEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].latencyMs, 1235);
    EXPECT_EQ(events[1].durationMs, 0);
}

TEST(UsageMetrics, EveryOperationWritesItsKindWithOnlyItsOwnFields) {
    Store store;
    UsageDescribeBreakdown breakdown;
    breakdown.daemonElapsedMs = 10;
    breakdown.modelUsed = UsageModelUsed::qwen;
    breakdown.modelWarm = true;
    store.metrics.recordSessionStart();
    store.metrics.recordSessionInfo();
    store.metrics.recordSessionEnd(1);
    store.metrics.recordDescribeRequested(UsageDescribeSource::automatic);
    store.metrics.recordDescribeCompleted(0.02, breakdown);
    store.metrics.recordQuestionAsked();
    store.metrics.recordAnswerCompleted(0.5);
    store.metrics.recordErrorOccurred(UsageErrorKind::captureUnavailable);
    auto events = store.metrics.allEvents();
    ASSERT_EQ(events.size(), 8u);

    UsageEvent base = events[0];
    base.kind = UsageEventKind::sessionStart;
    auto expect = [&](UsageEventKind kind, auto fill) {
        UsageEvent expected = base;
        expected.kind = kind;
        fill(expected);
        return expected;
    };
    EXPECT_EQ(events[0], base);
    EXPECT_EQ(events[1], expect(UsageEventKind::sessionInfo, [](UsageEvent& e) {
                  e.chip = "Test CPU";
                  e.osVersion = "Test OS 1";
                  e.memoryGB = 8;
                  e.thermalState = 1;
              }));
    EXPECT_EQ(events[2],
              expect(UsageEventKind::sessionEnd, [](UsageEvent& e) { e.durationMs = 1000; }));
    EXPECT_EQ(events[3], expect(UsageEventKind::describeRequested, [](UsageEvent& e) {
                  e.describeSource = UsageDescribeSource::automatic;
              }));
    EXPECT_EQ(events[4], expect(UsageEventKind::describeCompleted, [](UsageEvent& e) {
                  e.latencyMs = 20;
                  e.daemonElapsedMs = 10;
                  e.modelUsed = UsageModelUsed::qwen;
                  e.modelWarm = true;
              }));
    EXPECT_EQ(events[5], expect(UsageEventKind::questionAsked, [](UsageEvent&) {}));
    EXPECT_EQ(events[6],
              expect(UsageEventKind::answerCompleted, [](UsageEvent& e) { e.latencyMs = 500; }));
    EXPECT_EQ(events[7], expect(UsageEventKind::errorOccurred, [](UsageEvent& e) {
                  e.errorKind = UsageErrorKind::captureUnavailable;
              }));
}

TEST(UsageMetrics, InstallIDIsKeptInMemoryAndRenewedOnlyAfterRestartWithoutFiles) {
    Store store;
    store.metrics.recordSessionStart();
    const std::string id = store.metrics.allEvents().at(0).installID;

    // A restart reads the ID back from the files.
    UsageMetrics restarted = store.make();
    restarted.recordSessionStart();
    EXPECT_EQ(restarted.allEvents().at(1).installID, id);

    // With both files gone the running store keeps its ID...
    fs::remove_all(store.directory);
    restarted.recordQuestionAsked();
    EXPECT_EQ(restarted.allEvents().at(0).installID, id);

    // ...and a new start after both are gone makes a new one.
    fs::remove_all(store.directory);
    UsageMetrics fresh = store.make();
    fresh.recordQuestionAsked();
    EXPECT_NE(fresh.allEvents().at(0).installID, id);
}

TEST(UsageMetrics, InstallIDComesFromTheUploadedFileFirst) {
    Store store;
    fs::create_directories(store.directory);
    const std::string uploadedID = "11111111-2222-4333-8444-555555555555";
    const std::string pendingID = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    writeText(store.uploaded(),
              "{\"appVersion\":\"1\",\"installID\":\"" + uploadedID +
                  "\",\"kind\":\"sessionStart\",\"timestamp\":\"2025-03-04T10:11:12Z\"}\n");
    writeText(store.pending(),
              "{\"appVersion\":\"1\",\"installID\":\"" + pendingID +
                  "\",\"kind\":\"sessionStart\",\"timestamp\":\"2025-03-04T10:11:12Z\"}\n");
    store.metrics.recordQuestionAsked();
    EXPECT_EQ(store.metrics.allEvents().back().installID, uploadedID);
}

TEST(UsageMetrics, DamagedLinesAreSkippedAndAnUnterminatedLastLineIsRead) {
    Store store;
    store.metrics.recordSessionStart();
    store.metrics.recordQuestionAsked();
    auto good = lines(testing::readFileText(store.pending()));
    writeText(store.pending(), good[0] + "\n\xff\xfe garbage {\n\n" + good[1]); // no final LF
    auto events = store.metrics.allEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, UsageEventKind::sessionStart);
    EXPECT_EQ(events[1].kind, UsageEventKind::questionAsked);
}

TEST(UsageMetrics, AppendingAfterALineCutShortKeepsTheNewEvent) {
    Store store;
    store.metrics.recordSessionStart();
    std::string text = testing::readFileText(store.pending());
    writeText(store.pending(), text + text.substr(0, text.size() / 2)); // a crash mid-line
    store.metrics.recordQuestionAsked();
    auto events = store.metrics.allEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, UsageEventKind::questionAsked);
}

TEST(UsageMetrics, AllEventsListsUploadedBeforePending) {
    Store store;
    store.metrics.recordSessionStart();
    store.metrics.markUploaded(store.metrics.pendingEvents());
    store.metrics.recordQuestionAsked();
    auto events = store.metrics.allEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, UsageEventKind::sessionStart);
    EXPECT_EQ(events[1].kind, UsageEventKind::questionAsked);
}

TEST(UsageMetrics, UnwritableFolderDropsEventsSilently) {
    Store store;
    fs::create_directories(store.directory.parent_path());
    writeText(store.directory, "a file where the folder should be");
    store.metrics.recordSessionStart();
    EXPECT_TRUE(store.metrics.allEvents().empty());
}

TEST(UsageMetrics, JsonLinesOfEmptyListIsEmptyTextAndKeepsOrder) {
    Store store;
    EXPECT_EQ(store.metrics.jsonLines({}), std::string());
    store.metrics.recordQuestionAsked();
    store.metrics.recordSessionStart();
    auto events = store.metrics.pendingEvents();
    EXPECT_EQ(store.metrics.jsonLines(events), testing::readFileText(store.pending()));
    std::reverse(events.begin(), events.end());
    auto reversed = lines(*store.metrics.jsonLines(events));
    auto original = lines(testing::readFileText(store.pending()));
    EXPECT_EQ(reversed, (std::vector<std::string>{original[1], original[0]}));

    UsageEvent bad = events[0];
    bad.chip = "\xC3";
    EXPECT_EQ(store.metrics.jsonLines({events[0], bad}), std::nullopt);
}

TEST(UsageMetrics, MarkUploadedMovesTwoOfThreeAndLeavesTheThird) {
    Store store;
    store.metrics.recordSessionStart();
    store.metrics.recordQuestionAsked();
    store.metrics.recordErrorOccurred(UsageErrorKind::other);
    auto original = lines(testing::readFileText(store.pending()));
    auto events = store.metrics.pendingEvents();
    store.metrics.markUploaded({events[0], events[2]});
    EXPECT_EQ(testing::readFileText(store.pending()), original[1] + "\n");
    EXPECT_EQ(testing::readFileText(store.uploaded()), original[0] + "\n" + original[2] + "\n");

    // Events that are no longer pending change neither file.
    store.metrics.markUploaded({events[0]});
    EXPECT_EQ(testing::readFileText(store.pending()), original[1] + "\n");
    EXPECT_EQ(testing::readFileText(store.uploaded()), original[0] + "\n" + original[2] + "\n");

    // Moving the last one leaves an empty pending file.
    store.metrics.markUploaded({events[1]});
    EXPECT_EQ(testing::readFileText(store.pending()), "");
    EXPECT_EQ(lines(testing::readFileText(store.uploaded())).size(), 3u);
}

TEST(UsageMetrics, MarkUploadedMovesOneCopyPerSentEvent) {
    // Two questions in the same second are equal events; sending one must leave the
    // other pending, or the server never learns of it.
    Store store;
    store.metrics.recordQuestionAsked();
    auto sent = store.metrics.pendingEvents();
    store.metrics.recordQuestionAsked();
    store.metrics.markUploaded(sent);
    EXPECT_EQ(store.metrics.pendingEvents().size(), 1u);
    EXPECT_EQ(lines(testing::readFileText(store.uploaded())).size(), 1u);
}

TEST(UsageMetrics, FailedWriteOfUploadedFileLeavesPendingUntouched) {
    Store store;
    store.metrics.recordSessionStart();
    store.metrics.recordQuestionAsked();
    std::string before = testing::readFileText(store.pending());
    fs::create_directories(store.uploaded()); // a folder cannot be appended to
    store.metrics.markUploaded(store.metrics.pendingEvents());
    EXPECT_EQ(testing::readFileText(store.pending()), before);
}

TEST(UsageMetrics, EightThreadsOfAThousandEventsLeaveEightThousandLinesWithOneID) {
    Store store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 1000; ++i) {
                if (t % 2 == 0)
                    store.metrics.recordQuestionAsked();
                else
                    store.metrics.recordDescribeCompleted(i / 1000.0, {});
            }
        });
    for (auto& thread : threads)
        thread.join();
    auto text = testing::readFileText(store.pending());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8000);
    auto events = store.metrics.allEvents();
    ASSERT_EQ(events.size(), 8000u);
    std::set<std::string> ids;
    for (const auto& event : events)
        ids.insert(event.installID);
    EXPECT_EQ(ids.size(), 1u);
}

TEST(UsageMetrics, AppVersionPrefersVersionThenBuildThenDevelopment) {
    EXPECT_EQ(UsageMetrics::appVersion("1.2", "abc1234"), "1.2");
    EXPECT_EQ(UsageMetrics::appVersion("", "abc1234"), "abc1234");
    EXPECT_EQ(UsageMetrics::appVersion("", ""), "development");
    EXPECT_FALSE(UsageMetrics::currentAppVersion().empty());
}

} // namespace
} // namespace orvanta
