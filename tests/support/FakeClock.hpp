#pragma once

#include "OrvantaKit/core/Clock.hpp"

#include <memory>
#include <mutex>

namespace orvanta::testing {

// A clock that moves only when told to. Safe from several threads.
class FakeClock {
  public:
    explicit FakeClock(Instant start = 1'000'000.0) : now_(start) {}

    Instant now() const;
    void advance(double seconds);
    void set(Instant instant);

    // A clock function reading this clock; the clock must outlive it.
    ClockFunction function() const {
        return [this] { return now(); };
    }

  private:
    mutable std::mutex mutex_;
    Instant now_;
};

} // namespace orvanta::testing
