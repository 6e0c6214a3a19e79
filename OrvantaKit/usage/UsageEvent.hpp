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
};

// One line of the usage store. Fields a kind does not set stay empty.
struct UsageEvent {
    UsageEventKind kind = UsageEventKind::sessionStart;
    Instant timestamp = 0;
    std::string appVersion;
    // Upper-case hyphenated UUID text.
    std::string installID;
    std::optional<UsageDescribeSource> describeSource;
    std::optional<std::int64_t> durationMs;
    std::optional<std::int64_t> latencyMs;
    std::optional<UsageErrorKind> errorKind;
    std::optional<std::int64_t> daemonMs;
    std::optional<std::int64_t> generationMs;
    std::optional<std::int64_t> modelLoadMs;
    std::optional<std::int64_t> rungsTried;
    std::optional<std::int64_t> ocrMs;
    std::optional<std::int64_t> ocrLineCount;
    std::optional<std::int64_t> ocrCharCount;
    std::optional<std::int64_t> descriptionChars;
    std::optional<std::int64_t> imageWidth;
    std::optional<std::int64_t> imageHeight;
    std::optional<bool> modelWarm;
    std::optional<UsageModelUsed> modelUsed;
    std::optional<std::string> chip;
    std::optional<std::string> osVersion;
    std::optional<std::int64_t> memoryGB;
    std::optional<std::int64_t> freeDiskGB;
    std::optional<std::int64_t> thermalState;

    bool operator==(const UsageEvent&) const = default;
    // Ordering lets events serve as keys when matching sent events to pending ones.
    std::partial_ordering operator<=>(const UsageEvent&) const = default;
};

} // namespace orvanta
