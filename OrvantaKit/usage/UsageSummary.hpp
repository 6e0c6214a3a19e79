#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/usage/UsageEvent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Counts over all usage events, and the sentence the status menu speaks for them.
struct UsageSummary {
    std::int64_t totalSessions = 0;
    std::int64_t totalManualDescribes = 0;
    std::int64_t totalAutomaticDescribes = 0;
    std::int64_t totalQuestions = 0;
    // Calendar days in the current time zone.
    std::int64_t distinctDaysUsed = 0;
    std::optional<Instant> firstUseDate;
    std::optional<std::int64_t> averageDescribeLatencySeconds;
    std::optional<std::int64_t> worstDescribeLatencySeconds;

    static UsageSummary of(const std::vector<UsageEvent>& events);

    std::int64_t totalDescribes() const { return totalManualDescribes + totalAutomaticDescribes; }
    // "three sessions across two days. five descriptions, zero questions. ..."
    std::string spokenText() const;

    bool operator==(const UsageSummary&) const = default;
};

// A number in English words ("twenty-one"), or its digits when ICU cannot spell it.
std::string spelledOut(std::int64_t number);

} // namespace orvanta
