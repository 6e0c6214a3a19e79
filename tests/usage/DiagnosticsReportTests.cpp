#include "OrvantaKit/usage/DiagnosticsReport.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvanta {
namespace {

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

UsageEvent completed(std::optional<std::int64_t> latencyMs) {
    UsageEvent event;
    event.kind = UsageEventKind::describeCompleted;
    event.latencyMs = latencyMs;
    return event;
}

UsageEvent error(UsageErrorKind kind) {
    UsageEvent event;
    event.kind = UsageEventKind::errorOccurred;
    event.errorKind = kind;
    return event;
}

std::vector<std::string> reportLines(const std::vector<UsageEvent>& events) {
    return split(DiagnosticsReport::build("1.2", events, {}, false, {}));
}

TEST(DiagnosticsReport, EmptyStoreStillHasEveryHeading) {
    UsageSystemInfo info;
    info.chip = "AMD Ryzen 7 5800U with Radeon Graphics";
    info.memoryGB = 15;
    info.osVersion = "Debian GNU/Linux 12 (bookworm)";
    info.thermalState = 0;
    std::string report = DiagnosticsReport::build("0.1.0 (abc1234)", {}, info, false, {});
    EXPECT_EQ(report, "Orvanta Diagnostics Report\n"
                      "\n"
                      "App\n"
                      "Version and build: 0.1.0 (abc1234)\n"
                      "\n"
                      "Machine\n"
                      "Chip: AMD Ryzen 7 5800U with Radeon Graphics\n"
                      "Memory: 15 GB\n"
                      "OS: Debian GNU/Linux 12 (bookworm)\n"
                      "Free disk: Unavailable\n"
                      "Thermal state: Nominal\n"
                      "\n"
                      "Model and Timing\n"
                      "Descriptions: 0\n"
                      "Average latency: Unavailable\n"
                      "Worst latency: Unavailable\n"
                      "Average daemon share: Unavailable\n"
                      "Average generation share: Unavailable\n"
                      "Models used: Unavailable\n"
                      "Rung retries seen: 0\n"
                      "\n"
                      "Content Density\n"
                      "Average OCR lines: Unavailable\n"
                      "Average OCR characters: Unavailable\n"
                      "Average description characters: Unavailable\n"
                      "\n"
                      "Recent Errors\n"
                      "None recorded\n"
                      "\n"
                      "Debug Log\n"
                      "Debug logging is off");
}

TEST(DiagnosticsReport, MachineLinesNameEachThermalState) {
    struct Case {
        std::optional<std::int64_t> state;
        std::string line;
    };
    for (const auto& c : std::vector<Case>{{0, "Thermal state: Nominal"},
                                           {1, "Thermal state: Fair"},
                                           {2, "Thermal state: Serious"},
                                           {3, "Thermal state: Critical"},
                                           {7, "Thermal state: Unknown"},
                                           {std::nullopt, "Thermal state: Unavailable"}}) {
        UsageSystemInfo info;
        info.thermalState = c.state;
        info.freeDiskGB = 0;
        auto lines = split(DiagnosticsReport::build("1", {}, info, false, {}));
        EXPECT_EQ(lines[6], "Chip: Unavailable");
        EXPECT_EQ(lines[9], "Free disk: 0 GB");
        EXPECT_EQ(lines[10], c.line);
    }
}

TEST(DiagnosticsReport, AverageLatencyRoundsHalvesUp) {
    EXPECT_EQ(reportLines({completed(100), completed(101)})[14], "Average latency: 101 ms");
    auto lines = reportLines({completed(100), completed(103), completed(std::nullopt)});
    EXPECT_EQ(lines[13], "Descriptions: 3");
    EXPECT_EQ(lines[14], "Average latency: 102 ms");
    EXPECT_EQ(lines[15], "Worst latency: 103 ms");
}

TEST(DiagnosticsReport, SharesAreMeansOfPerEventPercentages) {
    UsageEvent zero = completed(0);
    zero.daemonElapsedMs = 0;
    UsageEvent quarter = completed(120);
    quarter.daemonElapsedMs = 30;
    quarter.generationMs = 119;
    UsageEvent full = completed(1000);
    full.daemonElapsedMs = 1000;
    UsageEvent noLatency = completed(std::nullopt);
    noLatency.daemonElapsedMs = 50;
    auto lines = reportLines({zero, quarter, full, noLatency});
    EXPECT_EQ(lines[16], "Average daemon share: 63%"); // (25 + 100) / 2 = 62.5
    EXPECT_EQ(lines[17], "Average generation share: 99%");
    // The share of the sums would be 1030 / 1120 = 92%.
}

TEST(DiagnosticsReport, ModelsLineRungRetriesAndContentAverages) {
    auto model = [](UsageModelUsed used, std::optional<bool> warm) {
        UsageEvent event = completed(10);
        event.modelUsed = used;
        event.modelWarm = warm;
        return event;
    };
    UsageEvent one = model(UsageModelUsed::qwen, false);
    one.rungsTried = 1;
    one.ocrLineCount = 3;
    one.ocrCharCount = 10;
    UsageEvent three = model(UsageModelUsed::fastvlm, true);
    three.rungsTried = 3;
    three.ocrLineCount = 4;
    three.descriptionChars = 200;
    UsageEvent zeroRungs = model(UsageModelUsed::fastvlm, true);
    zeroRungs.rungsTried = 0;
    std::vector<UsageEvent> events = {one,
                                      three,
                                      zeroRungs,
                                      model(UsageModelUsed::fastvlm, false),
                                      model(UsageModelUsed::qwen, false),
                                      model(UsageModelUsed::other, std::nullopt)};
    auto lines = reportLines(events);
    EXPECT_EQ(lines[18], "Models used: fastvlm warm 2, cold 1; qwen warm 0, cold 2");
    EXPECT_EQ(lines[19], "Rung retries seen: 2");
    EXPECT_EQ(lines[22], "Average OCR lines: 4"); // 3.5
    EXPECT_EQ(lines[23], "Average OCR characters: 10");
    EXPECT_EQ(lines[24], "Average description characters: 200");
}

TEST(DiagnosticsReport, ErrorCountsByKindInTextOrder) {
    UsageEvent other;
    other.kind = UsageEventKind::questionAsked;
    auto lines = reportLines({error(UsageErrorKind::questionUnavailable),
                              error(UsageErrorKind::other), error(UsageErrorKind::other),
                              error(UsageErrorKind::captureUnavailable), other});
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 26, lines.begin() + 31),
              (std::vector<std::string>{"Recent Errors", "captureUnavailable: 1", "other: 2",
                                        "questionUnavailable: 1", ""}));
}

TEST(DiagnosticsReport, DebugLogLines) {
    std::vector<std::string> log;
    for (int i = 1; i <= 51; ++i)
        log.push_back("line " + std::to_string(i));
    auto on = split(DiagnosticsReport::build("1", {}, {}, true, log));
    auto heading = std::find(on.begin(), on.end(), "Debug Log");
    ASSERT_NE(heading, on.end());
    EXPECT_EQ(on.end() - heading, 51);
    EXPECT_EQ(heading[1], "line 2");
    EXPECT_EQ(on.back(), "line 51");

    auto empty = split(DiagnosticsReport::build("1", {}, {}, true, {}));
    EXPECT_EQ(empty.back(), "No debug log lines found");
    auto off = split(DiagnosticsReport::build("1", {}, {}, false, log));
    EXPECT_EQ(off[off.size() - 2], "Debug Log");
    EXPECT_EQ(off.back(), "Debug logging is off");
}

TEST(DiagnosticsReport, AppVersionAndBuild) {
    EXPECT_EQ(DiagnosticsReport::appVersionAndBuild("1.2", "1.2"), "1.2");
    EXPECT_EQ(DiagnosticsReport::appVersionAndBuild("1.2", "57"), "1.2 (57)");
    EXPECT_EQ(DiagnosticsReport::appVersionAndBuild("1.2", ""), "1.2");
}

TEST(DiagnosticsReport, RecentDebugLogLinesSplitAtEveryLineBreak) {
    testing::TempDirectory dir;
    auto write = [&](const std::string& text) {
        std::ofstream(dir / "Orvanta.log", std::ios::binary) << text;
        return DiagnosticsReport::recentDebugLogLines(dir / "Orvanta.log");
    };
    EXPECT_TRUE(DiagnosticsReport::recentDebugLogLines(dir / "missing.log").empty());
    EXPECT_EQ(write("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(write("a\rb\vc\fd\u0085e\u2028f\u2029g\n\n\nh"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_TRUE(write("good\n\xC3\x28 bad\n").empty());

    std::string many;
    for (int i = 1; i <= 60; ++i)
        many += "entry " + std::to_string(i) + "\n";
    auto last = write(many);
    ASSERT_EQ(last.size(), 50u);
    EXPECT_EQ(last.front(), "entry 11");
    EXPECT_EQ(last.back(), "entry 60");
}

} // namespace
} // namespace orvanta
