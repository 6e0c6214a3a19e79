#include "OrvantaKit/speech/SynthesisThrottle.hpp"

#include <algorithm>

namespace orvanta {

void SynthesisThrottle::admit(double seconds) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return cancelled_ || waitingSeconds_ < leadSeconds_; });
    waitingSeconds_ += seconds;
}

void SynthesisThrottle::release(double seconds) {
    {
        std::lock_guard lock(mutex_);
        waitingSeconds_ = std::max(0.0, waitingSeconds_ - seconds);
    }
    changed_.notify_all();
}

void SynthesisThrottle::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

} // namespace orvanta
