#include "Orvanta/app/EventLoop.hpp"
#include "Orvanta/app/TickTimer.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvanta::app {
namespace {

TEST(EventLoopTest, RunsPostedWorkInDueOrderUntilQuit) {
    EventLoop loop;
    std::vector<std::string> order;
    std::thread other([&] { loop.post([&] { order.push_back("from another thread"); }); });
    other.join();
    loop.postAfter(0.06, [&] {
        order.push_back("late");
        loop.quit();
    });
    loop.postAfter(0.02, [&] { order.push_back("soon"); });
    loop.post([&] { order.push_back("first"); });
    loop.post([&] { order.push_back("second"); });
    loop.run();
    EXPECT_EQ(order,
              (std::vector<std::string>{"from another thread", "first", "second", "soon", "late"}));
}

TEST(EventLoopTest, RunUntilStopsAtTheConditionOrTheTimeout) {
    EventLoop loop;
    int count = 0;
    for (int i = 0; i < 5; ++i)
        loop.post([&] { ++count; });
    EXPECT_TRUE(loop.runUntil([&] { return count == 3; }, 5));
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(loop.runUntil([&] { return count == 10; }, 0.05));
    EXPECT_EQ(count, 5);
}

TEST(TickTimerTest, NextTickFollowsTheLatestCaptureByTheLag) {
    struct Case {
        std::optional<Instant> capture;
        Instant now;
        double delay;
    };
    const Case cases[] = {
        {std::nullopt, 100.0, 1.0}, // no frame yet: plain one-second interval
        {100.0, 100.0, 1.1},        // right at a capture: a tick 0.1 s after the next one
        {100.0, 100.3, 0.8},
        {100.0, 100.65, 1.45}, // the one at 101.1 would come too soon after this tick
        {97.0, 100.2, 0.9},    // older captures keep the same phase
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TickTimer::delayUntilNextTick(c.capture, c.now), c.delay, 1e-9)
            << "capture " << c.capture.value_or(-1) << " now " << c.now;
}

TEST(TickTimerTest, TicksWhileRunningAndNeverAfterStop) {
    auto loop = std::make_shared<EventLoop>();
    int ticks = 0;
    std::unique_ptr<TickTimer> timer;
    // A capture time that puts every tick about 0.5 s (the minimum gap) from the last.
    double now = 0;
    timer = std::make_unique<TickTimer>(
        loop, [&]() -> std::optional<Instant> { return now - 0.6; }, [&] { return now; },
        [&] { ++ticks; });
    timer->start();
    timer->start(); // no second chain of ticks
    EXPECT_TRUE(loop->runUntil([&] { return ticks == 2; }, 10));
    EXPECT_FALSE(loop->runUntil([&] { return ticks > 2; }, 0.3)); // about 0.5 s apart
    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    EXPECT_FALSE(loop->runUntil([&] { return ticks > 2; }, 1.2));
    timer->start();
    EXPECT_TRUE(loop->runUntil([&] { return ticks == 3; }, 10));
    timer.reset(); // a tick already posted does nothing once the timer is gone
    EXPECT_FALSE(loop->runUntil([&] { return ticks > 3; }, 1.2));
}

} // namespace
} // namespace orvanta::app
