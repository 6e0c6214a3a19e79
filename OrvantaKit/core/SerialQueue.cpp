#include "OrvantaKit/core/SerialQueue.hpp"

#include <algorithm>
#include <future>
#include <pthread.h>

namespace orvanta {
namespace {

thread_local const SerialQueue* currentQueue = nullptr;

bool later(const auto& a, const auto& b) {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
}

} // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
    // Thread names are limited to 15 characters; keep the end, which is the distinctive part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(worker_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach(); // destroyed from its own work: let the thread finish by itself
    else
        worker_.join();
}

void SerialQueue::async(std::function<void()> work) {
    asyncAfter(0, std::move(work));
}

void SerialQueue::asyncAfter(double delaySeconds, std::function<void()> work) {
    auto due = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(std::max(delaySeconds, 0.0)));
    {
        std::lock_guard lock(mutex_);
        items_.push_back(Item{due, nextOrder_++, std::move(work)});
        std::push_heap(items_.begin(), items_.end(), [](auto& a, auto& b) { return later(a, b); });
    }
    wake_.notify_all();
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

bool SerialQueue::isCurrent() const {
    return currentQueue == this;
}

void SerialQueue::run() {
    currentQueue = this;
    std::unique_lock lock(mutex_);
    auto order = [](auto& a, auto& b) { return later(a, b); };
    while (true) {
        if (items_.empty()) {
            if (stopping_)
                return;
            wake_.wait(lock);
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        if (items_.front().due > now) {
            if (stopping_)
                return; // only delayed work is left
            // A copy: the wait reads the deadline again after waking, and work queued
            // meanwhile may have moved the items.
            const auto due = items_.front().due;
            wake_.wait_until(lock, due);
            continue;
        }
        std::pop_heap(items_.begin(), items_.end(), order);
        std::function<void()> work = std::move(items_.back().work);
        items_.pop_back();
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace orvanta
