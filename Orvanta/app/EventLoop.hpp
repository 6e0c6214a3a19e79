#pragma once

#include "Orvanta/app/MainThread.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvanta::app {

// A plain main loop for the headless commands: run() carries out posted work on the
// calling thread, in due order, until quit().
class EventLoop : public MainThread {
  public:
    void post(std::function<void()> work) override;
    void postAfter(double delaySeconds, std::function<void()> work) override;

    // Runs until quit() is called (from any thread, or by posted work). Work still due
    // then is dropped.
    void run();
    // Runs until `condition` holds (checked after each piece of work) or `timeoutSeconds`
    // pass; true when it holds. For tests and bounded waits.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    void quit();

  private:
    using Clock = std::chrono::steady_clock;
    struct Item {
        Clock::time_point due;
        std::uint64_t order;
        std::function<void()> work;
    };

    // Waits for the next due item or `until`; empty when quitting or timed out.
    std::function<void()> next(Clock::time_point until);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Item> items_; // a min-heap on (due, order)
    std::uint64_t nextOrder_ = 0;
    bool quitting_ = false;
};

} // namespace orvanta::app
