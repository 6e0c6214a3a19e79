#pragma once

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

// Figures of one completed description.
struct UsageDescribeBreakdown {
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

    bool operator==(const UsageDescribeBreakdown&) const = default;
};

} // namespace orvanta
