#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace orvanta {

// A small pool of worker threads for background tasks. The destructor finishes the
// queued tasks and joins the workers.
class ThreadPool {
  public:
    explicit ThreadPool(unsigned threadCount = 0); // 0 = hardware concurrency, at least 2
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs `work` on a worker; every holder of the returned future can wait for it.
    template <typename Work>
    auto submit(Work work) -> std::shared_future<std::invoke_result_t<Work>> {
        using Result = std::invoke_result_t<Work>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::shared_future<Result> future = task->get_future().share();
        post([task] { (*task)(); });
        return future;
    }

    void post(std::function<void()> work);

    // A pool shared by the kit's background tasks.
    static ThreadPool& shared();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace orvanta
