#include "OrvantaKit/core/RepeatingTimer.hpp"

#include <chrono>
#include <pthread.h>

namespace orvanta {

RepeatingTimer::RepeatingTimer(std::string label, double intervalSeconds,
                               std::function<void()> tick)
    : label_(std::move(label)), intervalSeconds_(intervalSeconds > 0 ? intervalSeconds : 0.001),
      tick_(std::move(tick)) {}

RepeatingTimer::~RepeatingTimer() {
    cancel();
}

void RepeatingTimer::start() {
    std::lock_guard lock(mutex_);
    if (running_ || cancelled_)
        return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

void RepeatingTimer::cancel() {
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        running_ = false;
        finished = std::move(thread_);
    }
    wake_.notify_all();
    if (!finished.joinable())
        return;
    if (finished.get_id() == std::this_thread::get_id())
        finished.detach(); // cancelled from a tick: the loop sees the flag and ends
    else
        finished.join();
}

bool RepeatingTimer::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void RepeatingTimer::run() {
    using clock = std::chrono::steady_clock;
    auto interval = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(intervalSeconds_));
    auto next = clock::now() + interval;
    std::unique_lock lock(mutex_);
    while (!cancelled_) {
        if (wake_.wait_until(lock, next, [this] { return cancelled_; }))
            break;
        lock.unlock();
        tick_();
        lock.lock();
        next += interval;
        auto now = clock::now();
        if (next < now) // skip ticks that are already past instead of bursting
            next = now + interval - (now - next) % interval;
    }
}

} // namespace orvanta
