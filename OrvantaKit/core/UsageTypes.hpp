#pragma once

#include "OrvantaKit/core/DescribeDiagnostics.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

enum class UsageDescribeSource { manual, automatic };
enum class UsageErrorKind {
    captureUnavailable,
    descriptionUnavailable,
    questionUnavailable,
    other
};
enum class UsageModelUsed { qwen, fastvlm, other };

// Raw texts: "manual"/"auto"; the error kinds and models by their case names.
std::string rawValue(UsageDescribeSource value);
std::string rawValue(UsageErrorKind value);
std::string rawValue(UsageModelUsed value);
std::optional<UsageDescribeSource> usageDescribeSourceFromRaw(std::string_view raw);
std::optional<UsageErrorKind> usageErrorKindFromRaw(std::string_view raw);
std::optional<UsageModelUsed> usageModelUsedFromRaw(std::string_view raw);

// Figures of one completed description: the describe figures (usage lines leave out
// rungIndex) and what the usage store adds about the text and the model.
struct UsageDescribeBreakdown : DescribeDiagnostics {
    std::optional<std::int64_t> descriptionChars;
    std::optional<UsageModelUsed> modelUsed;

    bool operator==(const UsageDescribeBreakdown&) const = default;
    auto operator<=>(const UsageDescribeBreakdown&) const = default;
};

} // namespace orvanta
