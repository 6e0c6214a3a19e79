#include "OrvantaKit/core/ThreadPool.hpp"

namespace orvanta {

ThreadPool::ThreadPool(unsigned threadCount) {
    if (threadCount == 0)
        threadCount = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threadCount; ++i)
        workers_.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void ThreadPool::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

ThreadPool& ThreadPool::shared() {
    // Background describe tasks wait on the daemon for minutes; keep a few spare workers.
    // Never destroyed: joining a task still waiting on a daemon would hold up process exit.
    static ThreadPool* pool = new ThreadPool(4);
    return *pool;
}

void ThreadPool::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace orvanta
