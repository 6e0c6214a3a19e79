// The region rules on grids recorded from the demo meeting window (video tiles with
// swaying faces, a speaking border that jumps every 2 s, a ticking clock, a wandering
// pointer) at the sizes where cells straddle the slide's edges and the tiles' borders.
#include "OrvantaKit/watch/ChangeRegionTracker.hpp"
#include "tests/watch/RecordedMeetingGrids.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using test::RecordedMeetingGrids;

constexpr std::uint8_t changeEpsilon = 12;

double area(const Rect& rect) {
    return rect.width * rect.height;
}

// A presenter clicking through slides every 2–4 s: once a region is learned it holds
// nearly all of the slide and not much else, after every change, to the end.
TEST(RecordedRegionTest, QuickSlideChangesKeepTheRegionOnTheSlide) {
    for (const char* name : {"meeting_quick_860.grids", "meeting_quick_1260.grids"}) {
        const RecordedMeetingGrids grids = RecordedMeetingGrids::load(name);
        ChangeRegionTracker tracker(RecordedMeetingGrids::gridSize, changeEpsilon);
        int changes = 0, ticksWithRegion = 0;
        for (std::size_t t = 0; t < grids.ticks.size(); ++t) {
            tracker.observe(grids.ticks[t].luma, grids.frame);
            changes += grids.ticks[t].slideChanged;
            const std::optional<Rect> region = tracker.contentRect();
            if (!region)
                continue;
            ++ticksWithRegion;
            const double covered = area(region->intersection(grids.slide));
            EXPECT_GE(covered, 0.9 * area(grids.slide)) << name << " tick " << t;
            EXPECT_LE(area(*region), 1.5 * area(grids.slide)) << name << " tick " << t;
        }
        EXPECT_GE(changes, 12) << name;
        EXPECT_GE(ticksWithRegion, int(grids.ticks.size()) - 12) << name;
    }
}

// No slide change at all: the speaking border moving between tiles is never a settled
// change inside the slide, and once it has moved on a few times, nowhere else either.
TEST(RecordedRegionTest, TheSpeakingBorderIsNeverASettledChange) {
    for (const char* name : {"meeting_idle_800.grids", "meeting_idle_860.grids",
                             "meeting_idle_940.grids", "meeting_idle_1260.grids"}) {
        const RecordedMeetingGrids grids = RecordedMeetingGrids::load(name);
        ChangeRegionTracker withBounds(RecordedMeetingGrids::gridSize, changeEpsilon);
        withBounds.setSlideBounds(grids.slide);
        ChangeRegionTracker unbounded(RecordedMeetingGrids::gridSize, changeEpsilon);
        for (std::size_t t = 0; t < grids.ticks.size(); ++t) {
            EXPECT_EQ(withBounds.observe(grids.ticks[t].luma, grids.frame), std::nullopt)
                << name << " tick " << t;
            const auto settled = unbounded.observe(grids.ticks[t].luma, grids.frame);
            if (t >= 12) // the border has been round every tile
                EXPECT_EQ(settled, std::nullopt) << name << " tick " << t;
        }
        EXPECT_EQ(withBounds.contentRect(), std::nullopt) << name;
    }
}

// The first pictures: the largest still area holds the slide and leaves out the tiles'
// swaying faces (their still left margin may come with it, for the slide's edges to cut).
TEST(RecordedRegionTest, TheStillAreaOfTheFirstPicturesIsTheSlideBesideTheTiles) {
    for (const char* name : {"meeting_idle_800.grids", "meeting_idle_940.grids",
                             "meeting_idle_1260.grids", "meeting_quick_860.grids"}) {
        const RecordedMeetingGrids grids = RecordedMeetingGrids::load(name);
        ChangeRegionTracker tracker(RecordedMeetingGrids::gridSize, changeEpsilon);
        tracker.observe(grids.ticks[0].luma, grids.frame);
        EXPECT_EQ(tracker.stillAreaRect(), std::nullopt) << name; // nothing seen moving yet
        for (std::size_t t = 1; t < 3; ++t)
            tracker.observe(grids.ticks[t].luma, grids.frame);
        const std::optional<Rect> still = tracker.stillAreaRect();
        ASSERT_TRUE(still) << name;
        EXPECT_GE(area(still->intersection(grids.slide)), 0.9 * area(grids.slide)) << name;
        const double tilesLeft = grids.slide.maxX() + 20;
        EXPECT_LE(still->maxX(), tilesLeft + 3 * grids.frame.width / 32) << name;
    }
}

} // namespace
} // namespace orvanta
