#include "OrvantaKit/usage/UsageEvent.hpp"

#include <array>
#include <utility>

namespace orvanta {
namespace {

constexpr std::array<std::pair<UsageEventKind, const char*>, 8> kinds{{
    {UsageEventKind::sessionStart, "sessionStart"},
    {UsageEventKind::sessionEnd, "sessionEnd"},
    {UsageEventKind::describeRequested, "describeRequested"},
    {UsageEventKind::describeCompleted, "describeCompleted"},
    {UsageEventKind::questionAsked, "questionAsked"},
    {UsageEventKind::answerCompleted, "answerCompleted"},
    {UsageEventKind::errorOccurred, "errorOccurred"},
    {UsageEventKind::sessionInfo, "sessionInfo"},
}};

} // namespace

std::string rawValue(UsageEventKind kind) {
    for (const auto& [candidate, text] : kinds)
        if (candidate == kind)
            return text;
    return {};
}

std::optional<UsageEventKind> usageEventKindFromRaw(std::string_view raw) {
    for (const auto& [kind, text] : kinds)
        if (raw == text)
            return kind;
    return std::nullopt;
}

} // namespace orvanta
