/*
 * Runs posted closures on the thread that calls run() or runUntil(), ordered by due time and then
 * by posting order. A mutex guards a heap of items, and a condition variable wakes the waiting
 * thread on each post or quit.
 */
#include "Orvanta/app/EventLoop.hpp"

#include <algorithm>

namespace orvanta::app {
namespace {

struct Later {
    // The reversed comparison turns the standard max-heap into a min-heap: front() is the earliest
    // due item and, among equal due times, the first posted.
    template <typename Item> bool operator()(const Item& a, const Item& b) const {
        return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
};

} // namespace

void EventLoop::post(std::function<void()> work) {
    postAfter(0, std::move(work));
}

void EventLoop::postAfter(double delaySeconds, std::function<void()> work) {
    // A negative delay counts as zero, so the work is due at once.
    auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(std::max(delaySeconds, 0.0)));
    {
        std::lock_guard lock(mutex_);
        items_.push_back(Item{due, nextOrder_++, std::move(work)});
        std::push_heap(items_.begin(), items_.end(), Later{});
    }
    wake_.notify_all();
}

void EventLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
}

std::function<void()> EventLoop::next(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (quitting_)
            return {};
        auto now = Clock::now();
        if (!items_.empty() && items_.front().due <= now) {
            std::pop_heap(items_.begin(), items_.end(), Later{});
            std::function<void()> work = std::move(items_.back().work);
            items_.pop_back();
            return work;
        }
        if (now >= until)
            return {};
        // Sleeps until the earliest item is due or the deadline, whichever is first; a post or
        // quit wakes it early to look again.
        auto wakeAt = items_.empty() ? until : std::min(until, items_.front().due);
        wake_.wait_until(lock, wakeAt);
    }
}

void EventLoop::run() {
    while (auto work = next(Clock::time_point::max()))
        work();
    std::vector<Item> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(items_);
    }
    // Released outside the lock: a closure's captures may post while they go.
}

bool EventLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(timeoutSeconds));
    while (!condition()) {
        auto work = next(until);
        // Timed out or quitting: the condition gets one last look before giving up.
        if (!work)
            return condition();
        work();
    }
    return true;
}

} // namespace orvanta::app
