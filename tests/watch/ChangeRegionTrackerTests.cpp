#include "OrvantaKit/watch/ChangeRegionTracker.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

constexpr int n = 8;
const Size frame{80, 80}; // 10 × 10 pixels per cell

// A grid whose "slide" block (columns 0–5, rows 0–5) has `slide` as luma and whose
// chrome (columns 6–7, an animated tile) has `chrome`; the bottom rows stay at 50.
std::vector<std::uint8_t> grid(std::uint8_t slide, std::uint8_t chrome) {
    std::vector<std::uint8_t> cells(n * n, 50);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (c >= 6)
                cells[r * n + c] = chrome;
            else if (r < 6)
                cells[r * n + c] = slide;
        }
    return cells;
}

TEST(ChangeRegionTrackerTest, ASlideChangeAmidAnimatedChromeGivesTheSlideBlock) {
    ChangeRegionTracker tracker(n, 12);
    std::uint8_t chrome = 0;
    for (int tick = 0; tick < 6; ++tick, chrome += 40) // the tiles animate on every tick
        tracker.observe(grid(200, chrome), frame);
    EXPECT_EQ(tracker.contentRect(), std::nullopt); // chrome alone is never a region
    tracker.observe(grid(30, chrome += 40), frame); // the slide changes, tiles move on
    EXPECT_EQ(tracker.contentRect(), (Rect{0, 0, 60, 60}));
    // More animation keeps the region; the next slide change keeps it where it is.
    tracker.observe(grid(30, chrome += 40), frame);
    tracker.observe(grid(220, chrome += 40), frame);
    EXPECT_EQ(tracker.contentRect(), (Rect{0, 0, 60, 60}));
}

TEST(ChangeRegionTrackerTest, SmallOrWholeFrameChangesGiveNoRegion) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> after;
    };
    std::vector<std::uint8_t> small = grid(200, 100);
    small[0] = small[1] = small[n] = 0; // a pointer-sized change
    const Case cases[] = {
        {"small", small},
        {"whole frame", std::vector<std::uint8_t>(n * n, 250)},
    };
    for (const Case& c : cases) {
        ChangeRegionTracker tracker(n, 12);
        for (int tick = 0; tick <= ChangeRegionTracker::minimumObservedTicks; ++tick)
            tracker.observe(grid(200, 100), frame);
        tracker.observe(c.after, frame);
        EXPECT_EQ(tracker.contentRect(), std::nullopt) << c.name;
    }
}

// Quiet ticks first, then a slide change.
void settleAndChange(ChangeRegionTracker& tracker, Size size) {
    for (int tick = 0; tick <= ChangeRegionTracker::minimumObservedTicks; ++tick)
        tracker.observe(grid(200, 100), size);
    tracker.observe(grid(30, 100), size);
}

TEST(ChangeRegionTrackerTest, TheFirstTicksOnlyLearn) {
    ChangeRegionTracker tracker(n, 12);
    tracker.observe(grid(200, 100), frame);
    tracker.observe(grid(30, 100), frame);
    EXPECT_EQ(tracker.contentRect(), std::nullopt);
}

TEST(ChangeRegionTrackerTest, ResetAndANewFrameSizeForgetTheRegion) {
    ChangeRegionTracker tracker(n, 12);
    settleAndChange(tracker, frame);
    ASSERT_TRUE(tracker.contentRect());
    tracker.observe(grid(30, 100), Size{160, 80});
    EXPECT_EQ(tracker.contentRect(), std::nullopt);
    settleAndChange(tracker, Size{160, 80});
    ASSERT_TRUE(tracker.contentRect());
    tracker.reset();
    EXPECT_EQ(tracker.contentRect(), std::nullopt);
}

} // namespace
} // namespace orvanta
