#include "Orvanta/app/TickTimer.hpp"

#include <cmath>

namespace orvanta::app {

TickTimer::TickTimer(std::shared_ptr<MainThread> mainThread, LatestCaptureTime latestCaptureTime,
                     ClockFunction clock, std::function<void()> tick)
    : mainThread_(std::move(mainThread)), latestCaptureTime_(std::move(latestCaptureTime)),
      clock_(std::move(clock)), tick_(std::move(tick)) {}

TickTimer::~TickTimer() {
    stop();
}

double TickTimer::delayUntilNextTick(std::optional<Instant> lastCapture, Instant now) {
    if (!lastCapture || !std::isfinite(*lastCapture))
        return intervalSeconds;
    const double anchor = *lastCapture + captureLagSeconds;
    const double earliest = now + minimumGapSeconds;
    const double next = anchor + std::ceil((earliest - anchor) / intervalSeconds) * intervalSeconds;
    return next - now;
}

void TickTimer::start() {
    if (shared_->running)
        return;
    shared_->running = true;
    schedule(++shared_->generation);
}

void TickTimer::stop() {
    shared_->running = false;
    ++shared_->generation; // a tick already posted finds itself outdated
}

bool TickTimer::isRunning() const {
    return shared_->running;
}

void TickTimer::schedule(std::uint64_t generation) {
    double delay = delayUntilNextTick(latestCaptureTime_(), clock_());
    // The closure keeps only the shared flag alive; `this` is used only while the
    // generation still matches, which stop() and the destructor end.
    mainThread_->postAfter(delay, [this, shared = shared_, generation] {
        if (!shared->running || shared->generation != generation)
            return;
        tick_();
        if (shared->running && shared->generation == generation)
            schedule(generation);
    });
}

} // namespace orvanta::app
