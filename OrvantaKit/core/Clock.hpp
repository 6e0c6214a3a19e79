#pragma once

#include <functional>

namespace orvanta {

// Wall-clock instants are seconds since the Unix epoch with sub-second precision.
using Instant = double;
using ClockFunction = std::function<Instant()>;

// The system's wall clock.
Instant systemNow();

// Seconds on a monotonic clock, for measuring durations.
double monotonicSeconds();

} // namespace orvanta
