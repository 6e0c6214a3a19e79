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

// A 16 × 16 grid of a meeting window, 10 pixels per cell. The slide (rows 2–13, columns
// 1–11) is white with dark text; a dark gap (column 12) separates it from three video
// tiles (columns 13–15). A clock ticks in the top right corner, each tile's face moves
// on every tick, a green border marks the top and bottom rows of the speaker's tile and
// jumps to the next tile every two ticks, and a pointer wanders over the slide.
class MeetingGrid {
  public:
    static constexpr int n = 16;
    static constexpr Size frame{160, 160};

    // Slide 0: a title and three points. Slide 1: a chart under a title that begins with
    // a letter of the same weight (column 2 stays the same) and a row of labels. Slide 2:
    // the same title over other bars. Slide 3: a title line running to the slide's edge
    // (column 11) over a picture in columns 2–9, so the title's right end is its columns'
    // only change.
    std::vector<std::uint8_t> cells(int slide) {
        std::vector<std::uint8_t> cells(n * n, 32);
        auto set = [&](int r, int c, int value) { cells[r * n + c] = std::uint8_t(value); };
        for (int c = 1; c <= 6; ++c)
            set(0, c, 100); // the meeting's name
        set(0, 14, tick_ % 2 ? 200 : 100);
        set(0, 15, tick_ % 2 ? 100 : 200);
        for (int r = 2; r <= 13; ++r)
            for (int c = 1; c <= 11; ++c)
                set(r, c, slideCell(slide, r, c));
        const int speaker = (tick_ / 2) % 3;
        for (int tile = 0; tile < 3; ++tile) {
            const int top = 1 + tile * 5;
            for (int r = top; r < top + 4; ++r)
                for (int c = 13; c <= 15; ++c)
                    set(r, c, (r == top || r == top + 3) && tile == speaker ? 200 : 70);
            set(top + 1 + (tick_ + tile) % 2, 14, 160);
        }
        set(4 + tick_ % 7, 3 + (tick_ * 2) % 7, 0); // the pointer
        ++tick_;
        return cells;
    }

    static int slideCell(int slide, int r, int c) {
        if (slide == 0) {
            if (r == 3 && c >= 2 && c <= 9)
                return 60;
            if ((r == 6 || r == 8 || r == 10) && c >= 3 && c <= 8)
                return 130;
            return 240;
        }
        if (slide == 3) {
            if (r == 3 && c >= 2 && c <= 11)
                return 20;
            return r >= 5 && r <= 12 && c >= 2 && c <= 9 ? 100 : 240;
        }
        if (r == 3 && c == 2)
            return 60;
        if (r == 3 && c >= 3 && c <= 7)
            return 90;
        if (r >= 6 && r <= 11 && (c == 3 || c == 4 || c == 9 || c == 10))
            return slide == 1 ? 50 : 180;
        if (r >= 6 && r <= 11 && (c == 6 || c == 7))
            return slide == 1 ? 110 : 20;
        if (r == 12 && c >= 3 && c <= 10)
            return 150;
        return 240;
    }

  private:
    int tick_ = 0;
};

TEST(ChangeRegionTrackerTest, MeetingChromeAndAPointerNeverMakeARegionAndTheSlideKeepsItsTitle) {
    ChangeRegionTracker tracker(MeetingGrid::n, 12);
    MeetingGrid meeting;
    for (int tick = 0; tick < 12; ++tick) {
        tracker.observe(meeting.cells(0), MeetingGrid::frame);
        ASSERT_EQ(tracker.contentRect(), std::nullopt) << "tick " << tick;
    }
    // The chart replaces the first slide; the white margins and the title's first cell
    // stay the same. The region holds the whole title (row 3 from column 2), and neither
    // the gap nor the tiles beside the slide.
    tracker.observe(meeting.cells(1), MeetingGrid::frame);
    const Rect slide{20, 20, 100, 110};
    EXPECT_EQ(tracker.contentRect(), slide);
    for (int tick = 0; tick < 12; ++tick) {
        tracker.observe(meeting.cells(1), MeetingGrid::frame);
        ASSERT_EQ(tracker.contentRect(), slide) << "tick " << tick;
    }
    // Only the bars change: the region still holds the unchanged title.
    tracker.observe(meeting.cells(2), MeetingGrid::frame);
    EXPECT_EQ(tracker.contentRect(), slide);
}

TEST(ChangeRegionTrackerTest, ALongTitleOverANarrowPictureIsHeldToItsEnd) {
    ChangeRegionTracker tracker(MeetingGrid::n, 12);
    MeetingGrid meeting;
    for (int tick = 0; tick < 12; ++tick)
        tracker.observe(meeting.cells(0), MeetingGrid::frame);
    // Columns 10 and 11 change only in the title's row, far less than a fifth of the
    // block's height; the region still holds the title to its end and the margin after
    // it (the gap, column 12), not the tiles.
    tracker.observe(meeting.cells(3), MeetingGrid::frame);
    EXPECT_EQ(tracker.contentRect(), (Rect{10, 30, 120, 110}));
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
