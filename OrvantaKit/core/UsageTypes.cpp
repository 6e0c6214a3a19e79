#include "OrvantaKit/core/UsageTypes.hpp"

#include <array>
#include <utility>

namespace orvanta {
namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> fromTable(const std::array<std::pair<Enum, const char*>, N>& table,
                              std::string_view raw) {
    for (const auto& [value, text] : table)
        if (raw == text)
            return value;
    return std::nullopt;
}

template <typename Enum, std::size_t N>
std::string toText(const std::array<std::pair<Enum, const char*>, N>& table, Enum value) {
    for (const auto& [candidate, text] : table)
        if (candidate == value)
            return text;
    return {};
}

constexpr std::array<std::pair<UsageDescribeSource, const char*>, 2> sources{{
    {UsageDescribeSource::manual, "manual"},
    {UsageDescribeSource::automatic, "auto"},
}};
constexpr std::array<std::pair<UsageErrorKind, const char*>, 4> errorKinds{{
    {UsageErrorKind::captureUnavailable, "captureUnavailable"},
    {UsageErrorKind::descriptionUnavailable, "descriptionUnavailable"},
    {UsageErrorKind::questionUnavailable, "questionUnavailable"},
    {UsageErrorKind::other, "other"},
}};
constexpr std::array<std::pair<UsageModelUsed, const char*>, 3> models{{
    {UsageModelUsed::qwen, "qwen"},
    {UsageModelUsed::fastvlm, "fastvlm"},
    {UsageModelUsed::other, "other"},
}};

} // namespace

std::string rawValue(UsageDescribeSource value) {
    return toText(sources, value);
}
std::string rawValue(UsageErrorKind value) {
    return toText(errorKinds, value);
}
std::string rawValue(UsageModelUsed value) {
    return toText(models, value);
}

std::optional<UsageDescribeSource> usageDescribeSourceFromRaw(std::string_view raw) {
    return fromTable(sources, raw);
}
std::optional<UsageErrorKind> usageErrorKindFromRaw(std::string_view raw) {
    return fromTable(errorKinds, raw);
}
std::optional<UsageModelUsed> usageModelUsedFromRaw(std::string_view raw) {
    return fromTable(models, raw);
}

} // namespace orvanta
