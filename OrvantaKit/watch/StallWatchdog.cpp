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
    ticks_.isWatching = true;
    timer_ = std::make_unique<RepeatingTimer>(
        "orvanta.watchdog", std::min(intervalSeconds_, longestCheckPeriodSeconds), check_);
    timer_->start();
}

void StallWatchdog::end() {
    ticks_ = Ticks{};
    timer_.reset(); // cancels and joins the timer's thread, which never waits for ours
}

void StallWatchdog::tickReceived(Instant now) {
    ticks_.lastTickAt = now;
}

bool StallWatchdog::stalled() {
    if (!ticks_.isWatching || !ticks_.lastTickAt || ticks_.hasAnnouncedStall)
        return false;
    if (clock_() - *ticks_.lastTickAt <= intervalSeconds_)
        return false;
    ticks_.hasAnnouncedStall = true;
    return true;
}

} // namespace orvanta
