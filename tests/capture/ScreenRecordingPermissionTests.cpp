#include "OrvantaKit/capture/ScreenRecordingPermission.hpp"
#include "OrvantaKit/capture/ScreenRecordingPermissionPollController.hpp"
#include "OrvantaKit/capture/ScreenRecordingProbe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace orvanta {
namespace {

using Plan = ScreenRecordingPermissionPollPlan;

const Plan plan{1000, 4, 15, 300};

TEST(ScreenRecordingPermissionPollPlan, StatusAroundTheDeadline) {
    EXPECT_EQ(plan.deadline(), 1300);
    EXPECT_EQ(plan.toggleAdviceAt(), 1015);
    EXPECT_EQ(plan.status(1000, false), Plan::Status(Plan::Waiting{1004}));
    EXPECT_EQ(plan.status(1298, false), Plan::Status(Plan::Waiting{1300}));
    EXPECT_EQ(plan.status(1300, false), Plan::Status(Plan::TimedOut{}));
    EXPECT_EQ(plan.status(1500, true), Plan::Status(Plan::Granted{}));
    EXPECT_EQ(Plan::flowAction(Plan::Waiting{1004}), Plan::FlowAction(Plan::ContinuePolling{1004}));
    EXPECT_EQ(Plan::flowAction(Plan::Granted{}), Plan::FlowAction(Plan::SurfaceRestartPrompt{}));
    EXPECT_EQ(Plan::flowAction(Plan::TimedOut{}), Plan::FlowAction(Plan::StopPolling{}));
}

TEST(ScreenRecordingPermissionPollPlan, ToggleAdviceWindowAndWaitingState) {
    EXPECT_FALSE(plan.shouldSpeakToggleAdvice(1014.9, false, false));
    EXPECT_TRUE(plan.shouldSpeakToggleAdvice(1015, false, false));
    EXPECT_FALSE(plan.shouldSpeakToggleAdvice(1020, false, true));
    EXPECT_FALSE(plan.shouldSpeakToggleAdvice(1020, true, false));
    EXPECT_FALSE(plan.shouldSpeakToggleAdvice(1300, false, false));
    EXPECT_FALSE(Plan::shouldShowWaitingState(true, true));
    EXPECT_TRUE(Plan::shouldShowWaitingState(false, true));
    EXPECT_FALSE(Plan::shouldShowWaitingState(false, false));
    EXPECT_EQ(std::string(Plan::waitingMenuTitle),
              "Waiting for permission \u2014 if already enabled, toggle it off and on");
}

TEST(ScreenRecordingPermissionPollController, ReadsTheTimeBeforeProbingAndAdvisesOnce) {
    double now = 1000;
    bool granted = false;
    ScreenRecordingPermissionPollController controller(
        plan,
        [&] {
            now += 3; // a slow probe must not shift the attempt's time
            return granted;
        },
        [&] { return now; });
    auto attempt = controller.evaluate();
    EXPECT_EQ(attempt.status, Plan::Status(Plan::Waiting{1004}));
    EXPECT_FALSE(attempt.shouldSpeakToggleAdvice);
    now = 1015;
    EXPECT_TRUE(controller.evaluate().shouldSpeakToggleAdvice);
    EXPECT_TRUE(controller.hasSpokenToggleAdvice());
    EXPECT_FALSE(controller.evaluate().shouldSpeakToggleAdvice);
    granted = true;
    EXPECT_EQ(controller.evaluate().status, Plan::Status(Plan::Granted{}));
}

TEST(ScreenRecordingProbe, PreflightLoaderAndTimeout) {
    std::atomic<int> loads{0};
    ScreenRecordingProbe allowed{5, [] { return true; }, [&] { ++loads; }};
    EXPECT_TRUE(allowed.probe());
    EXPECT_EQ(loads.load(), 0);

    ScreenRecordingProbe loads_ok{5, [] { return false; }, [&] { ++loads; }};
    EXPECT_TRUE(loads_ok.probe());
    ScreenRecordingProbe fails{5, [] { return false; }, [] { throw std::runtime_error("no"); }};
    EXPECT_FALSE(fails.probe());

    // A loader that never answers in time: the timer wins.
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto open = std::make_shared<bool>(false);
    ScreenRecordingProbe hangs{0.05, [] { return false; },
                               [gate, open] {
                                   std::unique_lock lock(gate->first);
                                   gate->second.wait(lock, [&] { return *open; });
                               }};
    EXPECT_FALSE(hangs.probe());
    ScreenRecordingProbe immediate{0, [] { return false; },
                                   [gate, open] {
                                       std::unique_lock lock(gate->first);
                                       gate->second.wait(lock, [&] { return *open; });
                                   }};
    EXPECT_FALSE(immediate.probe());
    {
        std::lock_guard lock(gate->first);
        *open = true;
    }
    gate->second.notify_all();
}

TEST(ScreenRecordingPermission, AnX11SessionNeedsNoPermission) {
    const char* saved = std::getenv("DISPLAY");
    std::string previous = saved ? saved : "";
    setenv("DISPLAY", ":71", 1);
    EXPECT_TRUE(ScreenRecordingPermission::preflight());
    EXPECT_TRUE(ScreenRecordingPermission::request());
    unsetenv("DISPLAY");
    EXPECT_FALSE(ScreenRecordingPermission::preflight());
    if (saved)
        setenv("DISPLAY", previous.c_str(), 1);
}

} // namespace
} // namespace orvanta
