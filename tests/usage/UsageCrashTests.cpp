#include "OrvantaKit/core/ChildProcess.hpp"
#include "OrvantaKit/usage/UsageEventCoding.hpp"
#include "OrvantaKit/usage/UsageMetrics.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace orvanta {
namespace {

namespace fs = std::filesystem;

std::size_t lineFeeds(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(UsageCrash, EveryCompleteLineSurvivesSigkillWhileRecording) {
    for (int round = 0; round < 3; ++round) {
        testing::TempDirectory temp;
        const fs::path pending = temp / "usage" / UsageMetrics::pendingFileName;
        ChildProcess::Options options;
        options.executable = orvanta::test::usageRecordLoop();
        options.arguments = {(temp / "usage").string()};
        options.pipeStdin = false;
        options.pipeStdout = false;
        ChildProcess child(options);

        // Kill it at a different depth each round.
        const std::size_t target = 200 + 300 * static_cast<std::size_t>(round);
        testing::waitUntil([&] { return lineFeeds(testing::readFileText(pending)) >= target; }, 30,
                           0.005);
        child.signal(SIGKILL);
        int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const std::string text = testing::readFileText(pending);
        const std::string complete = text.substr(0, text.rfind('\n') + 1);
        ASSERT_GE(lineFeeds(complete), target);
        // Every complete line is an event, and the store reads each of them.
        EXPECT_EQ(usagecoding::decodeLines(complete).size(), lineFeeds(complete));
        UsageMetrics metrics([] { return UsageSystemInfo{}; }, temp / "usage");
        auto events = metrics.allEvents();
        EXPECT_EQ(events.size(), lineFeeds(complete));
        std::set<std::string> ids;
        for (const auto& event : events)
            ids.insert(event.installID);
        EXPECT_EQ(ids.size(), 1u);

        // Recording goes on after the crash, under the same install ID.
        metrics.recordSessionStart();
        auto after = metrics.allEvents();
        ASSERT_EQ(after.size(), events.size() + 1);
        EXPECT_EQ(after.back().kind, UsageEventKind::sessionStart);
        EXPECT_EQ(after.back().installID, *ids.begin());
    }
}

TEST(UsageCrash, UploadsFromAnotherProcessNeverLoseEventsBeingRecorded) {
    // The tray application records while `orvanta usage upload` moves events.
    testing::TempDirectory temp;
    const long count = 3000;
    ChildProcess::Options options;
    options.executable = orvanta::test::usageRecordLoop();
    options.arguments = {(temp / "usage").string(), std::to_string(count)};
    options.pipeStdin = false;
    options.pipeStdout = false;
    ChildProcess recorder(options);

    UsageMetrics uploader([] { return UsageSystemInfo{}; }, temp / "usage");
    int moves = 0;
    std::optional<int> status;
    while (!(status = recorder.tryWait())) {
        auto pending = uploader.pendingEvents();
        if (!pending.empty()) {
            uploader.markUploaded(pending);
            ++moves;
        }
    }
    ASSERT_EQ(ChildProcess::exitCode(*status), 0);
    EXPECT_GT(moves, 0);
    EXPECT_EQ(uploader.allEvents().size(), static_cast<std::size_t>(count));
}

} // namespace
} // namespace orvanta
