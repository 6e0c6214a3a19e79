#include "OrvantaKit/usage/UsageSummary.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

constexpr Instant noonMarch4 = 1741089600; // 2025-03-04T12:00:00Z
constexpr Instant day = 86400;

UsageEvent at(UsageEventKind kind, Instant timestamp) {
    UsageEvent event;
    event.kind = kind;
    event.timestamp = timestamp;
    return event;
}

UsageEvent requested(UsageDescribeSource source, Instant timestamp) {
    UsageEvent event = at(UsageEventKind::describeRequested, timestamp);
    event.describeSource = source;
    return event;
}

UsageEvent completed(std::optional<std::int64_t> latencyMs, Instant timestamp) {
    UsageEvent event = at(UsageEventKind::describeCompleted, timestamp);
    event.latencyMs = latencyMs;
    return event;
}

TEST(UsageSummary, CountsOverAllEvents) {
    std::vector<UsageEvent> events = {
        at(UsageEventKind::sessionStart, noonMarch4 + 3600),
        requested(UsageDescribeSource::manual, noonMarch4 + 3700),
        requested(UsageDescribeSource::automatic, noonMarch4 + 3800),
        completed(1400, noonMarch4 + 3801),
        completed(std::nullopt, noonMarch4 + 3802),
        completed(9500, noonMarch4 + 3803),
        at(UsageEventKind::questionAsked, noonMarch4 + 3900),
        at(UsageEventKind::sessionStart, noonMarch4 - 1),
        at(UsageEventKind::sessionEnd, noonMarch4 + 2 * day),
    };
    auto summary = UsageSummary::of(events);
    EXPECT_EQ(summary.totalSessions, 2);
    EXPECT_EQ(summary.totalManualDescribes, 1);
    EXPECT_EQ(summary.totalAutomaticDescribes, 1);
    EXPECT_EQ(summary.totalDescribes(), 2);
    EXPECT_EQ(summary.totalQuestions, 1);
    EXPECT_EQ(summary.distinctDaysUsed, 2);
    EXPECT_EQ(summary.firstUseDate, noonMarch4 - 1);
    EXPECT_EQ(summary.averageDescribeLatencySeconds, 5); // 5450 ms
    EXPECT_EQ(summary.worstDescribeLatencySeconds, 10);  // 9500 ms rounds up

    auto empty = UsageSummary::of({});
    EXPECT_EQ(empty, UsageSummary{});
    EXPECT_EQ(empty.spokenText(), "No sessions recorded yet.");
}

TEST(UsageSummary, SpokenTextForOneAndSeveral) {
    struct Case {
        UsageSummary summary;
        std::string text;
    };
    UsageSummary one{1, 1, 0, 1, 1, noonMarch4, std::nullopt, std::nullopt};
    UsageSummary several{3, 2, 3, 0, 2, noonMarch4, 4, 9};
    UsageSummary oneSecond{21, 0, 1, 2, 1, noonMarch4, 1, 1};
    UsageSummary onlyAverage{2, 0, 0, 0, 1, noonMarch4, 3, std::nullopt};
    UsageSummary noSession{0, 5, 0, 0, 1, noonMarch4, 1, 1};
    for (const auto& c : std::vector<Case>{
             {one, "one session across one day. one description, one question."},
             {several, "three sessions across two days. five descriptions, zero questions. "
                       "Descriptions average four seconds; the slowest took nine."},
             {oneSecond, "twenty-one sessions across one day. one description, two questions. "
                         "Descriptions average one second; the slowest took one."},
             {onlyAverage, "two sessions across one day. zero descriptions, zero questions."},
             {noSession, "No sessions recorded yet."},
         })
        EXPECT_EQ(c.summary.spokenText(), c.text);
}

TEST(UsageSummary, SpelledOutNumbers) {
    EXPECT_EQ(spelledOut(0), "zero");
    EXPECT_EQ(spelledOut(21), "twenty-one");
    EXPECT_EQ(spelledOut(1234), "one thousand two hundred thirty-four");
}

} // namespace
} // namespace orvanta
