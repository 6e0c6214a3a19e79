#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta {

// Runs closures one at a time, in order, on one worker thread of its own.
// The destructor runs what is already due, drops delayed work, and joins.
class SerialQueue {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> work);
    // Runs `work` no sooner than `delaySeconds` from now (in order with others due then).
    void asyncAfter(double delaySeconds, std::function<void()> work);
    // Runs `work` on the queue and waits for it; runs it inline when already on the queue.
    void sync(const std::function<void()>& work);
    // True on this queue's worker thread.
    bool isCurrent() const;

  private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Item {
        TimePoint due;
        std::uint64_t order;
        std::function<void()> work;
    };

    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Item> items_; // a min-heap on (due, order)
    std::uint64_t nextOrder_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace orvanta
