#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/RepeatingTimer.hpp"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

namespace orvanta {

// Notices a watch whose ticks have stopped for longer than the interval, once per watch
// and only after its first tick. While a watch runs, a timer of its own calls `check`
// every interval (at most every second) from the timer's thread; `check` is to run
// stalled() where the watchdog's state lives. Used from one thread at a time, except
// tickArrived(), which the thread that ticks calls as the tick arrives.
class StallWatchdog {
  public:
    StallWatchdog(double intervalSeconds, ClockFunction clock, std::function<void()> check);

    void begin(); // a new watch: no tick yet, the timer running
    void end();   // no watch: the timer cancelled
    void tickArrived(Instant now) { lastTickAt_ = now; }
    // True once when the ticks of the current watch have stopped for longer than the
    // interval.
    bool stalled();

    double intervalSeconds() const { return intervalSeconds_; }

  private:
    static constexpr Instant noTick = -std::numeric_limits<Instant>::infinity();

    const double intervalSeconds_;
    ClockFunction clock_;
    std::function<void()> check_;
    // Stamped as ticks arrive, before they wait for the thread that handles them.
    std::atomic<Instant> lastTickAt_{noTick};
    bool isWatching_ = false;
    bool hasAnnouncedStall_ = false;
    std::unique_ptr<RepeatingTimer> timer_;
};

} // namespace orvanta
