// Settled changes: one more point revealed on a slide counts, the meeting's animation
// never does.
#include "OrvantaKit/watch/ChangeRegionTracker.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace orvanta {
namespace {

using Settled = ChangeRegionTracker::SettledChange;

// A 32 × 32 grid of a meeting window. The slide (rows 2–29, columns 1–23) is white with
// a dark title; a column of four video tiles (columns 25–31) holds faces that sway on
// every tick. Each part of the animation, and what happens on the slide, is switched on
// by the case.
struct Scene {
    static constexpr int n = 32;

    bool faces = false;
    bool clock = false;      // seconds on every tick, minutes every 60 ticks
    int borderTicks = 0;     // the speaking border moves to the next tile this often
    bool pointer = false;    // wanders over the lower part of the slide
    int pointerRestsAt = -1; // from this tick on the pointer stays where it is
    int revealAt = -1;       // from this tick on a line is shown on row 12 ...
    int revealCells = 10;    // ... over this many cells from column 3
    int fadeTicks = 1;       // shown at half strength first when 2
    int playingFrom = -1;    // a patch on the slide changes on every tick from here
    int blinkingFrom = -1;   // a patch on the slide changes every other tick from here
    int newSlideAt = -1;     // the whole slide is replaced

    std::vector<std::uint8_t> cells(int tick) const {
        std::vector<std::uint8_t> cells(n * n, 32);
        auto set = [&](int r, int c, int value) { cells[r * n + c] = std::uint8_t(value); };
        const bool newSlide = newSlideAt >= 0 && tick >= newSlideAt;
        for (int r = 2; r <= 29; ++r)
            for (int c = 1; c <= 23; ++c)
                set(r, c, newSlide ? 20 : 240);
        for (int c = 3; c <= 15; ++c)
            set(4, c, 60);
        if (revealAt >= 0 && tick >= revealAt) {
            const int level = tick - revealAt + 1 < fadeTicks ? 170 : 100;
            for (int c = 3; c < 3 + revealCells; ++c)
                set(12, c, level);
        }
        auto patch = [&](int from, int period) {
            if (from >= 0 && tick >= from && (tick / period) % 2 == 1)
                for (int r = 7; r <= 8; ++r)
                    for (int c = 14; c <= 17; ++c)
                        set(r, c, 30);
        };
        patch(playingFrom, 1);
        patch(blinkingFrom, 2);
        for (int tile = 0; tile < 4; ++tile) {
            const int top = 2 + tile * 7;
            for (int r = top; r < top + 6; ++r)
                for (int c = 25; c <= 31; ++c)
                    set(r, c, 70);
            if (faces)
                for (int r = top + 2; r <= top + 3; ++r)
                    for (int c = 26; c <= 27; ++c)
                        set(r, c + 2 * ((tick + tile) % 2), 180);
            if (borderTicks > 0 && (tick / borderTicks) % 4 == tile)
                for (int c = 25; c <= 31; ++c) {
                    set(top, c, 200);
                    set(top + 5, c, 200);
                }
        }
        if (clock) {
            set(0, 31, 60 + (tick % 2) * 120);
            set(0, 30, 60 + (tick / 60 % 2) * 120);
        }
        if (pointer) {
            const int t = pointerRestsAt >= 0 ? std::min(tick, pointerRestsAt) : tick;
            const int r = 18 + t % 9, c = 2 + (t * 5) % 20;
            set(r, c, 0);
            set(r + 1, c, 0);
        }
        return cells;
    }
};

struct Case {
    const char* name;
    Scene scene;
    std::vector<std::pair<int, Settled>> expected; // tick and the settled change seen
};

std::vector<std::pair<int, Settled>> run(const Scene& scene, int ticks) {
    ChangeRegionTracker tracker(Scene::n, 12);
    std::vector<std::pair<int, Settled>> seen;
    for (int tick = 0; tick < ticks; ++tick)
        if (auto settled = tracker.observe(scene.cells(tick), Size{1280, 720}))
            seen.emplace_back(tick, *settled);
    return seen;
}

TEST(SettledChangeTest, ARevealCountsOnceItRestsAndAnimationNeverDoes) {
    const Scene animated{.faces = true, .clock = true, .borderTicks = 2, .pointer = true};
    auto with = [](Scene scene, auto change) {
        change(scene);
        return scene;
    };
    const Case cases[] = {
        {"a line revealed on a still slide", {.revealAt = 20}, {{21, {10, 1}}}},
        {"a line revealed while the meeting moves",
         with(animated, [](Scene& s) { s.revealAt = 20; }),
         {{21, {10, 1}}}},
        {"a line that fades in over two ticks",
         with(animated,
              [](Scene& s) {
                  s.revealAt = 20;
                  s.fadeTicks = 2;
              }),
         {{22, {10, 2}}}},
        {"a line revealed right after the slide changed",
         {.revealAt = 24, .newSlideAt = 20},
         {{21, {23 * 28 - 13, 1}}, {25, {10, 1}}}},
        {"faces, a clock, a jumping border and a wandering pointer", animated, {}},
        {"a border that stays around a speaker for a while",
         with(animated, [](Scene& s) { s.borderTicks = 9; }),
         {}},
        {"a pointer that comes to rest on the slide",
         with(animated, [](Scene& s) { s.pointerRestsAt = 30; }),
         {}},
        {"a video playing on the slide", {.playingFrom = 20}, {}},
        // Its first blink looks like a reveal; blinks after a short stillness never do.
        {"a patch blinking every other second counts only when it first appears",
         {.blinkingFrom = 20},
         {{23, {8, 1}}}},
        {"a word too short to tell from a pointer", {.revealAt = 20, .revealCells = 4}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.scene, 200), c.expected) << c.name;
}

TEST(SettledChangeTest, NothingIsSettledBeforeTheTrackerHasLearned) {
    // A line shown on the second grid: the cells had not been still long enough.
    EXPECT_EQ(run(Scene{.revealAt = 1}, 10), (std::vector<std::pair<int, Settled>>{}));
}

} // namespace
} // namespace orvanta
