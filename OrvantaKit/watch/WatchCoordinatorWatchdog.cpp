// The watchdog that notices stopped ticks, and closing the shared window.
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include "OrvantaKit/core/ThreadPool.hpp"

#include <algorithm>

namespace orvanta {

std::unique_ptr<RepeatingTimer> WatchCoordinator::startWatchdogLocked() {
    std::unique_ptr<RepeatingTimer> previous = std::move(watchdogTimer_);
    std::weak_ptr<WatchCoordinator> weak = weak_from_this();
    const double period = std::min(watchdogInterval_, 1.0);
    watchdogTimer_ = std::make_unique<RepeatingTimer>("orvanta.watchdog", period, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->watchdogFired();
        // The last reference must not be dropped here: the destructor joins this thread.
        ThreadPool::shared().post([keep = std::move(self)] {});
    });
    watchdogTimer_->start();
    return previous; // cancelled by the caller once the lock is released
}

void WatchCoordinator::resetWatchdogStateLocked(bool isWatching) {
    std::lock_guard lock(watchdogMutex_);
    watchdogState_ = WatchdogState{};
    watchdogState_.isWatching = isWatching;
}

bool WatchCoordinator::stallTest() {
    std::lock_guard lock(watchdogMutex_);
    WatchdogState& state = watchdogState_;
    if (!state.isWatching || !state.hasReceivedTick || !state.lastTickAt || state.hasAnnouncedStall)
        return false;
    if (clock_() - *state.lastTickAt <= watchdogInterval_)
        return false;
    state.hasAnnouncedStall = true;
    return true;
}

void WatchCoordinator::watchdogFired() {
    if (!stallTest())
        return;
    debugLog_("watchStalled");
    // On the watchdog's own queue: describe tasks stuck on a hung daemon may hold every
    // worker of the shared pool, and the stall must still be announced on time.
    watchdogWork_.async([speech = speechOutput_] {
        speech->speak(sharedWindowClosedMessage, SpeechQueueing::enqueue);
    });
    std::weak_ptr<WatchCoordinator> weak = weak_from_this();
    watchdogWork_.async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->closeSharedWindow("watchStalled", ClosureAnnouncement::silent);
        // The last reference must not be dropped here: the destructor joins this queue.
        ThreadPool::shared().post([keep = std::move(self)] {});
    });
}

void WatchCoordinator::checkForStalledWatch() {
    if (stallTest())
        closeSharedWindow("watchStalled", ClosureAnnouncement::announce);
}

void WatchCoordinator::closeSharedWindow(const std::string& debugLine,
                                         ClosureAnnouncement announcement) {
    StateCallback onStateChange;
    std::unique_ptr<RepeatingTimer> timer;
    {
        std::lock_guard lock(mutex_);
        if (!currentTargetStorage_ || hasAnnouncedWindowClosure_)
            return;
        hasAnnouncedWindowClosure_ = true;
        timer = endWatchLocked();
        onStateChange = onStateChange_;
    }
    timer.reset();
    // Unlike stop(), speech already playing is left alone.
    frameSource_->stop();
    if (announcement == ClosureAnnouncement::announce) {
        debugLog_(debugLine);
        speechOutput_->speak(sharedWindowClosedMessage, SpeechQueueing::enqueue);
    }
    if (onStateChange)
        onStateChange(State::idle());
}

} // namespace orvanta
