#include "OrvantaKit/watch/StallWatchdog.hpp"

#include <algorithm>

namespace orvanta {
namespace {

// A stall is noticed within a second of its interval, however long that is.
constexpr double longestCheckPeriodSeconds = 1;

} // namespace

StallWatchdog::StallWatchdog(double intervalSeconds, ClockFunction clock,
                             std::function<void()> check)
    : intervalSeconds_(intervalSeconds), clock_(std::move(clock)), check_(std::move(check)) {}

void StallWatchdog::begin() {
    end();
    isWatching_ = true;
    timer_ = std::make_unique<RepeatingTimer>(
        "orvanta.watchdog", std::min(intervalSeconds_, longestCheckPeriodSeconds), check_);
    timer_->start();
}

void StallWatchdog::end() {
    lastTickAt_ = noTick;
    isWatching_ = false;
    hasAnnouncedStall_ = false;
    timer_.reset(); // cancels and joins the timer's thread, which never waits for ours
}

bool StallWatchdog::stalled() {
    const Instant lastTickAt = lastTickAt_;
    if (!isWatching_ || lastTickAt == noTick || hasAnnouncedStall_)
        return false;
    if (clock_() - lastTickAt <= intervalSeconds_)
        return false;
    hasAnnouncedStall_ = true;
    return true;
}

} // namespace orvanta
