#include "OrvantaKit/usage/UsageSummary.hpp"

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>
#include <utility>

namespace orvanta {
namespace {

std::int64_t roundedSeconds(double milliseconds) {
    return static_cast<std::int64_t>(std::round(milliseconds / 1000.0));
}

std::string counted(std::int64_t number, const char* singular, const char* plural) {
    return spelledOut(number) + " " + (number == 1 ? singular : plural);
}

} // namespace

std::string spelledOut(std::int64_t number) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat formatter(icu::URBNF_SPELLOUT, icu::Locale("en_US"), status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString words;
        formatter.format(static_cast<int64_t>(number), words, status);
        std::string text;
        if (U_SUCCESS(status) && !words.isEmpty())
            return words.toUTF8String(text);
    }
    return std::to_string(number);
}

UsageSummary UsageSummary::of(const std::vector<UsageEvent>& events) {
    UsageSummary summary;
    std::set<std::pair<int, int>> days; // (year, day of year) in local time
    double latencySum = 0;
    std::int64_t latencyCount = 0;
    std::int64_t worstLatencyMs = 0;
    for (const auto& event : events) {
        switch (event.kind) {
        case UsageEventKind::sessionStart:
            ++summary.totalSessions;
            break;
        case UsageEventKind::describeRequested:
            if (event.describeSource == UsageDescribeSource::manual)
                ++summary.totalManualDescribes;
            else if (event.describeSource == UsageDescribeSource::automatic)
                ++summary.totalAutomaticDescribes;
            break;
        case UsageEventKind::questionAsked:
            ++summary.totalQuestions;
            break;
        case UsageEventKind::describeCompleted:
            if (event.latencyMs) {
                worstLatencyMs = latencyCount == 0 ? *event.latencyMs
                                                   : std::max(worstLatencyMs, *event.latencyMs);
                latencySum += static_cast<double>(*event.latencyMs);
                ++latencyCount;
            }
            break;
        default:
            break;
        }
        std::time_t seconds = static_cast<std::time_t>(std::floor(event.timestamp));
        std::tm local{};
        localtime_r(&seconds, &local);
        days.emplace(local.tm_year, local.tm_yday);
        if (!summary.firstUseDate || event.timestamp < *summary.firstUseDate)
            summary.firstUseDate = event.timestamp;
    }
    summary.distinctDaysUsed = static_cast<std::int64_t>(days.size());
    if (latencyCount > 0) {
        summary.averageDescribeLatencySeconds =
            roundedSeconds(latencySum / static_cast<double>(latencyCount));
        summary.worstDescribeLatencySeconds = roundedSeconds(static_cast<double>(worstLatencyMs));
    }
    return summary;
}

std::string UsageSummary::spokenText() const {
    if (totalSessions < 1)
        return "No sessions recorded yet.";
    std::string text = counted(totalSessions, "session", "sessions") + " across " +
                       counted(distinctDaysUsed, "day", "days") + ". " +
                       counted(totalDescribes(), "description", "descriptions") + ", " +
                       counted(totalQuestions, "question", "questions") + ".";
    if (averageDescribeLatencySeconds && worstDescribeLatencySeconds)
        text += " Descriptions average " +
                counted(*averageDescribeLatencySeconds, "second", "seconds") +
                "; the slowest took " + spelledOut(*worstDescribeLatencySeconds) + ".";
    return text;
}

} // namespace orvanta
