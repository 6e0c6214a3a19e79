// The slide watch on pictures alone: what each tick and each follow-up decides.
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"
#include "OrvantaKit/watch/SlideWatch.hpp"
#include "tests/support/FakeFrameSource.hpp"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using AutoDescribe = SlideWatch::AutoDescribe;
using Describe = SlideWatch::Describe;

SlideWatch makeWatch(double firstLookSeconds = 0) {
    auto slides = std::make_shared<RuntimeSlideChangeDetector>(0.03, 32);
    return SlideWatch({slides, slides, std::make_shared<PixelDiffChangeDetector>(0.03, 32),
                       std::make_shared<ContentRegionMask>(32, 20, 12, 0.9)},
                      10, true, firstLookSeconds);
}

// A new watch looks at three different pictures before it describes one automatically,
// or for at most the first look's time when no different ones come.
TEST(SlideWatch, TheFirstPicturesAreLookedAtBeforeOneIsDescribed) {
    SlideWatch watch = makeWatch(2.5);
    std::vector<Describe> decisions;
    for (int tick = 0; tick < 3; ++tick)
        decisions.push_back(
            watch.tick(testing::greyFrame(0.5 + 0.1 * tick, tick), tick, AutoDescribe::free)
                .describe);
    EXPECT_EQ(decisions, (std::vector{Describe::nothing, Describe::nothing, Describe::now}));

    SlideWatch still = makeWatch(2.5);
    EXPECT_EQ(still.tick(testing::greyFrame(0.5, 0), 0, AutoDescribe::free).describe,
              Describe::nothing);
    EXPECT_EQ(still.tick(testing::greyFrame(0.5, 1), 2, AutoDescribe::free).describe,
              Describe::nothing);
    EXPECT_EQ(still.tick(testing::greyFrame(0.5, 2), 2.5, AutoDescribe::free).describe,
              Describe::now);
}

TEST(SlideWatch, TicksDescribeWhatIsNewSinceTheLastDescriptionOnceTheDescriberIsFree) {
    struct Step {
        double level; // the picture's grey level
        Instant at;
        AutoDescribe autoDescribe;
        bool earcon;
        Describe describe;
        bool described; // the picture is then described
    };
    const Step steps[] = {
        {0.2, 0, AutoDescribe::free, true, Describe::now, true},
        {0.2, 1, AutoDescribe::free, false, Describe::nothing, false},
        {0.8, 2, AutoDescribe::busy, false, Describe::later, false}, // earcon cooling down
        // The same picture as the tick before, but not yet described.
        {0.8, 3, AutoDescribe::free, false, Describe::now, false},
        // Tried and not described (the describe failed): not tried again.
        {0.8, 4, AutoDescribe::free, false, Describe::nothing, false},
        {0.5, 20, AutoDescribe::off, true, Describe::nothing, false},
        {0.5, 21, AutoDescribe::free, false, Describe::now, false},
    };
    SlideWatch watch = makeWatch();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        const CapturedFrame frame = greyFrame(step.level, step.at);
        const SlideWatch::Decision decision = watch.tick(frame, step.at, step.autoDescribe);
        EXPECT_EQ(decision.playEarcon, step.earcon);
        EXPECT_EQ(decision.describe, step.describe);
        if (step.described)
            watch.described(frame);
    }
}

TEST(SlideWatch, AFollowUpWaitsForSpeechAndDescribesAPictureOnce) {
    SlideWatch watch = makeWatch();
    const CapturedFrame first = greyFrame(0.2, 1);
    watch.tick(first, 1, AutoDescribe::free);
    watch.described(first);
    EXPECT_EQ(watch.followUp(first, false), Describe::nothing);

    const CapturedFrame second = greyFrame(0.8, 2);
    EXPECT_EQ(watch.followUp(second, true), Describe::later);
    EXPECT_EQ(watch.followUp(second, false), Describe::now);
    EXPECT_EQ(watch.followUp(second, false), Describe::nothing); // tried already
}

} // namespace
} // namespace orvanta::testing
