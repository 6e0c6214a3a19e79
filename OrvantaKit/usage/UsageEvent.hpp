#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/UsageTypes.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

enum class UsageEventKind {
    sessionStart,
    sessionEnd,
    describeRequested,
    describeCompleted,
    questionAsked,
    answerCompleted,
    errorOccurred,
    sessionInfo
};

std::string rawValue(UsageEventKind kind);
std::optional<UsageEventKind> usageEventKindFromRaw(std::string_view raw);

// Figures about the machine recorded with a sessionInfo event.
struct UsageSystemInfo {
    std::optional<std::string> chip;
    std::optional<std::string> osVersion;
    std::optional<std::int64_t> memoryGB;
    std::optional<std::int64_t> freeDiskGB;
    // 0 nominal, 1 fair, 2 serious, 3 critical.
    std::optional<std::int64_t> thermalState;

    bool operator==(const UsageSystemInfo&) const = default;
    auto operator<=>(const UsageSystemInfo&) const = default;
};

// One line of the usage store. Fields a kind does not set stay empty. The describe and
// machine figures are those of the breakdown and the system info.
struct UsageEvent : UsageDescribeBreakdown, UsageSystemInfo {
    UsageEventKind kind = UsageEventKind::sessionStart;
    Instant timestamp = 0;
    std::string appVersion;
    // Upper-case hyphenated UUID text.
    std::string installID;
    std::optional<UsageDescribeSource> describeSource;
    std::optional<std::int64_t> durationMs;
    std::optional<std::int64_t> latencyMs;
    std::optional<UsageErrorKind> errorKind;

    bool operator==(const UsageEvent&) const = default;
    // Ordering lets events serve as keys when matching sent events to pending ones.
    std::partial_ordering operator<=>(const UsageEvent&) const = default;
};

} // namespace orvanta
