#pragma once

#include "OrvantaKit/core/SceneDescription.hpp"
#include "OrvantaKit/core/UsageTypes.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta::watchlog {

// A double in its shortest round-trip form, always with a fraction or exponent:
// 10 gives "10.0", 0.35 gives "0.35".
std::string shortestDouble(double value);

// A change score with exactly four decimals, or "nil" when absent.
std::string diffScore(const std::optional<double>& score);

// "settledChange cells=… ticks=…": a change below the score's threshold that came to rest.
std::string settledChange(int cells, int ticks);

// Seconds to whole milliseconds, truncated, never negative.
std::int64_t wholeMilliseconds(double seconds);

// The model family a description came from, matched case-insensitively.
UsageModelUsed modelFamily(const std::string& modelUsed);

// The usage figures of a completed description.
UsageDescribeBreakdown describeBreakdown(const SceneDescription& description);

// "describeCompleted source=… total_ms=… …" with absent figures left out.
std::string describeCompletedLine(UsageDescribeSource source, std::int64_t totalMs,
                                  const SceneDescription& description);

} // namespace orvanta::watchlog
