#include "tests/support/FakeClock.hpp"

namespace orvanta::testing {

Instant FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
}

void FakeClock::set(Instant instant) {
    std::lock_guard lock(mutex_);
    now_ = instant;
}

} // namespace orvanta::testing
