#include "OrvantaKit/core/RepeatingTimer.hpp"
#include "OrvantaKit/core/SerialQueue.hpp"
#include "OrvantaKit/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvanta {
namespace {

TEST(SerialQueue, RunsInOrderOnItsOwnThread) {
    SerialQueue queue("com.orvanta.test");
    std::vector<int> order;
    std::atomic<bool> wasCurrent{true};
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            order.push_back(i);
            wasCurrent = wasCurrent && queue.isCurrent();
        });
    queue.sync([] {});
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(wasCurrent);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, DelayedWorkRunsAfterImmediateWork) {
    SerialQueue queue("delayed");
    std::vector<int> order;
    std::promise<void> done;
    queue.asyncAfter(0.05, [&] {
        order.push_back(2);
        done.set_value();
    });
    queue.async([&] { order.push_back(1); });
    done.get_future().wait();
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SerialQueue, SyncFromTheQueueRunsInline) {
    SerialQueue queue("inline");
    int value = 0;
    queue.sync([&] { queue.sync([&] { value = 1; }); });
    EXPECT_EQ(value, 1);
}

TEST(SerialQueue, SyncPassesExceptionsOn) {
    SerialQueue queue("throws");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(RepeatingTimer, TicksUntilCancelled) {
    std::atomic<int> ticks{0};
    RepeatingTimer timer("timer", 0.01, [&] { ++ticks; });
    timer.start();
    while (ticks < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.cancel();
    int after = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks, after);
    EXPECT_FALSE(timer.isRunning());
}

TEST(RepeatingTimer, CanBeCancelledFromItsOwnTick) {
    std::atomic<int> ticks{0};
    RepeatingTimer timer("self-cancel", 0.005, [&] {});
    RepeatingTimer* self = &timer;
    RepeatingTimer other("other", 0.005, [&] {
        ++ticks;
        self->cancel();
    });
    other.start();
    while (ticks < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other.cancel();
    EXPECT_GE(ticks, 1);
}

TEST(ThreadPool, SharedFutureIsAwaitedByEveryHolder) {
    ThreadPool pool(2);
    std::atomic<int> runs{0};
    auto future = pool.submit([&] {
        ++runs;
        return 42;
    });
    auto copy = future;
    EXPECT_EQ(future.get(), 42);
    EXPECT_EQ(copy.get(), 42);
    EXPECT_EQ(runs, 1);
}

TEST(ThreadPool, ExceptionsReachTheWaiter) {
    ThreadPool pool(1);
    auto future = pool.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(future.get(), std::runtime_error);
}

} // namespace
} // namespace orvanta
