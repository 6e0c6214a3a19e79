/*
 * Tests that SynthesisThrottle holds back a caller of admit once the amount already admitted has
 * reached its lead, and lets that caller go when either release or cancel frees room.
 */
#include "OrvantaKit/speech/SynthesisThrottle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace orvanta {
namespace {

using namespace std::chrono_literals;

TEST(SynthesisThrottleTest, SynthesisWaitsWhileTheLeadIsFullUntilPlaybackOrAStopFreesIt) {
    struct Case {
        const char* name;
        void (*free)(SynthesisThrottle&);
    };
    for (const Case& test : {Case{"played", [](SynthesisThrottle& t) { t.release(2.0); }},
                             Case{"stopped", [](SynthesisThrottle& t) { t.cancel(); }}}) {
        SynthesisThrottle throttle(3.0);
        throttle.admit(2.0);
        throttle.admit(2.0); // under the lead when asked: goes through
        // Runs on its own thread because this call is expected to block; the 200 ms check shows it
        // has not returned yet.
        auto third = std::async(std::launch::async, [&] { throttle.admit(1.0); });
        EXPECT_EQ(third.wait_for(200ms), std::future_status::timeout) << test.name;
        test.free(throttle);
        EXPECT_EQ(third.wait_for(20s), std::future_status::ready) << test.name;
    }
}

} // namespace
} // namespace orvanta
