#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace orvanta {

// Timing and size figures that travel with a description; absent = not reported. The
// one declaration of these figures: the daemon's reply, the usage breakdown and the usage
// event carry them as this struct.
struct DescribeDiagnostics {
    std::optional<std::int64_t> daemonElapsedMs;
    std::optional<std::int64_t> generationMs;
    std::optional<std::int64_t> modelLoadMs;
    std::optional<bool> modelWarm;
    std::optional<std::int64_t> rungIndex;
    std::optional<std::int64_t> rungsTried;
    std::optional<std::int64_t> ocrMs;
    std::optional<std::int64_t> ocrLineCount;
    std::optional<std::int64_t> ocrCharCount;
    std::optional<std::int64_t> imageWidth;
    std::optional<std::int64_t> imageHeight;

    bool operator==(const DescribeDiagnostics&) const = default;
    auto operator<=>(const DescribeDiagnostics&) const = default;
};

} // namespace orvanta
