#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/RepeatingTimer.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// Notices a watch whose ticks have stopped for longer than the interval, once per watch
// and only after its first tick. While a watch runs, a timer of its own calls `check`
// every interval (at most every second) from the timer's thread; `check` is to run
// stalled() where the watchdog's state lives. Used from one thread at a time.
class StallWatchdog {
  public:
    StallWatchdog(double intervalSeconds, ClockFunction clock, std::function<void()> check);

    void begin(); // a new watch: no tick yet, the timer running
    void end();   // no watch: the timer cancelled
    void tickReceived(Instant now);
    // True once when the ticks of the current watch have stopped for longer than the
    // interval.
    bool stalled();

    double intervalSeconds() const { return intervalSeconds_; }

  private:
    struct Ticks {
        std::optional<Instant> lastTickAt;
        bool isWatching = false;
        bool hasAnnouncedStall = false;
    };

    const double intervalSeconds_;
    ClockFunction clock_;
    std::function<void()> check_;
    Ticks ticks_;
    std::unique_ptr<RepeatingTimer> timer_;
};

} // namespace orvanta
