#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvanta {

// Calls `tick` every `intervalSeconds` on a background thread of its own, at a fixed
// rate (a late tick does not shift the ones after it), until cancelled or destroyed.
class RepeatingTimer {
  public:
    RepeatingTimer(std::string label, double intervalSeconds, std::function<void()> tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // The first tick comes one interval after start().
    void start();
    // No tick starts after cancel() returns; safe to call from within a tick.
    void cancel();
    bool isRunning() const;

  private:
    void run();

    std::string label_;
    double intervalSeconds_;
    std::function<void()> tick_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool cancelled_ = false;
    std::thread thread_;
};

} // namespace orvanta
