#include "OrvantaKit/watch/ContentRegionMask.hpp"
#include "OrvantaKit/watch/LumaGrid.hpp"
#include "OrvantaKit/watch/PixelDiffChangeDetector.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace orvanta {
namespace {

CapturedFrame frameOf(Image image) {
    return CapturedFrame{std::move(image), 0};
}

CapturedFrame solid(double grey, int width = 64, int height = 36) {
    return frameOf(Image::filled(width, height, grey, grey, grey));
}

// A grey picture with a rectangle of another grey painted in.
CapturedFrame withBox(int width, int height, std::uint8_t background, Rect box, std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool inside = x >= box.minX() && x < box.maxX() && y >= box.minY() && y < box.maxY();
            std::uint8_t v = inside ? fill : background;
            std::uint8_t* p = bytes.data() + (std::size_t(y) * width + x) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return frameOf(*Image::fromBGRA(width, height, std::size_t(width) * 4, std::move(bytes)));
}

TEST(LumaGrid, AveragesAreasWithLumaWeights) {
    // Pure red, green and blue give the Rec. 601 weights.
    EXPECT_EQ((*lumaGrid(Image::filled(10, 10, 1, 0, 0), 2))[0], 76);
    EXPECT_EQ((*lumaGrid(Image::filled(10, 10, 0, 1, 0), 2))[3], 150);
    EXPECT_EQ((*lumaGrid(Image::filled(10, 10, 0, 0, 1), 2))[1], 29);
    // Left half black, right half white: the grid's left column is 0, its right 255.
    auto grid = *lumaGrid(withBox(8, 8, 0, Rect{4, 0, 4, 8}, 255).image, 2);
    EXPECT_EQ(grid, (std::vector<std::uint8_t>{0, 255, 0, 255}));
    // A cell half covered by a white band averages to mid-grey.
    auto half = *lumaGrid(withBox(4, 4, 0, Rect{0, 0, 1, 4}, 255).image, 2);
    EXPECT_EQ(half[0], 128);
}

TEST(LumaGrid, ImagesSmallerThanTheGridStillFillEveryCell) {
    auto grid = lumaGrid(Image::filled(3, 2, 1, 1, 1), 32);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->size(), 32u * 32u);
    for (std::uint8_t v : *grid)
        EXPECT_EQ(v, 255);
    EXPECT_FALSE(lumaGrid(Image{}, 32));
}

TEST(RuntimeSlideChangeDetector, Scores) {
    RuntimeSlideChangeDetector detector;
    EXPECT_EQ(detector.threshold(), 0.03);
    EXPECT_EQ(detector.gridSize(), 32);
    CapturedFrame black = solid(0), white = solid(1);
    EXPECT_EQ(detector.diffScore(black, black), 0.0);
    EXPECT_EQ(detector.diffScore(black, white), 1.0);
    EXPECT_FALSE(detector.diffScore(std::nullopt, white));
    EXPECT_TRUE(detector.isSignificantChange(std::nullopt, white));
    EXPECT_TRUE(detector.isSignificantChange(black, white));
    EXPECT_FALSE(detector.isSignificantChange(black, black));
    // A frame that cannot be rendered counts as completely different.
    EXPECT_EQ(detector.diffScore(black, frameOf(Image{})), 1.0);
    EXPECT_EQ(RuntimeSlideChangeDetector(0.03, 0).gridSize(), 1);
}

TEST(RuntimeSlideChangeDetector, ScoreExactlyAtTheThresholdIsNotSignificant) {
    // One cell of a 2 × 2 grid moves from 0 to 255 × 0.12: mean difference 0.03.
    // Grey level 0.12 × 255 = 30.6 rounds to 31, so paint the grey byte directly.
    CapturedFrame before = withBox(2, 2, 0, Rect{}, 0);
    CapturedFrame after = withBox(2, 2, 0, Rect{0, 0, 1, 1}, 31);
    RuntimeSlideChangeDetector detector(31.0 / 255.0 / 4.0, 2);
    ASSERT_EQ(detector.diffScore(before, after), 31.0 / 4.0 / 255.0);
    EXPECT_FALSE(detector.isSignificantChange(before, after));
    EXPECT_TRUE(RuntimeSlideChangeDetector(0.0303, 2).isSignificantChange(before, after) ==
                (31.0 / 4.0 / 255.0 > 0.0303));
}

TEST(PixelDiffChangeDetector, GridIndices) {
    // The right half of 1280 × 720 at n = 32: columns 16 to 31 of every row.
    auto right = PixelDiffChangeDetector::gridIndices(Rect{640, 0, 640, 720}, Size{1280, 720}, 32);
    ASSERT_EQ(right.size(), 512u);
    EXPECT_EQ(right.front(), 16);
    EXPECT_EQ(right[15], 31);
    EXPECT_EQ(right[16], 48);
    EXPECT_EQ(right.back(), 1023);

    struct Case {
        const char* name;
        std::optional<Rect> rect;
        Size size;
        std::size_t expected;
    } cases[] = {
        {"no rectangle", std::nullopt, {1280, 720}, 1024},
        {"outside the image", Rect{2000, 0, 100, 100}, {1280, 720}, 1024},
        {"between cell centres", Rect{0, 0, 10, 10}, {1280, 720}, 1024},
        {"empty rectangle", Rect{100, 100, 0, 50}, {1280, 720}, 1024},
        {"empty image", Rect{0, 0, 10, 10}, {0, 720}, 1024},
        {"one cell centre", Rect{0, 0, 21, 12}, {1280, 720}, 1},
        // Minimum edge inclusive, maximum edge exclusive: centre (20, 11.25) of cell 0.
        {"edge at a centre", Rect{20, 11.25, 40, 22.5}, {1280, 720}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelDiffChangeDetector::gridIndices(c.rect, c.size, 32).size(), c.expected)
            << c.name;
}

TEST(PixelDiffChangeDetector, ContentRestrictedScore) {
    PixelDiffChangeDetector detector(0.03, 32);
    // Only the left half changes.
    CapturedFrame before = withBox(1280, 720, 0, Rect{}, 0);
    CapturedFrame after = withBox(1280, 720, 0, Rect{0, 0, 640, 720}, 255);
    EXPECT_DOUBLE_EQ(*detector.diffScore(before, after), 0.5);
    EXPECT_EQ(detector.diffScore(before, after, Rect{640, 0, 640, 720}), 0.0);
    EXPECT_EQ(detector.diffScore(before, after, Rect{0, 0, 640, 720}), 1.0);
    EXPECT_FALSE(detector.isSignificantChange(before, after, Rect{640, 0, 640, 720}));
    // A rectangle that holds no cell centre compares the whole frame.
    EXPECT_EQ(detector.diffScore(before, after, Rect{5000, 0, 10, 10}),
              detector.diffScore(before, after));
    EXPECT_FALSE(detector.diffScore(std::nullopt, after, Rect{0, 0, 1, 1}));

    EXPECT_TRUE(PixelDiffChangeDetector::shouldRestrictToContent(true, Rect{0, 0, 1, 1}));
    EXPECT_FALSE(PixelDiffChangeDetector::shouldRestrictToContent(false, Rect{0, 0, 1, 1}));
    EXPECT_FALSE(PixelDiffChangeDetector::shouldRestrictToContent(true, std::nullopt));
}

// Grids for a 32 × 32 mask: a stable area with a flickering band on the right.
struct MaskFeeder {
    int n = 32;
    int tick = 0;
    int flickerFromColumn = 24;
    std::vector<std::uint8_t> next(bool slideChange = false) {
        std::vector<std::uint8_t> grid(std::size_t(n) * n, 100);
        for (int r = 0; r < n; ++r)
            for (int c = flickerFromColumn; c < n; ++c)
                grid[std::size_t(r) * n + c] = (tick % 2) ? 0 : 200;
        if (slideChange)
            grid[0] = 160;
        ++tick;
        return grid;
    }
};

TEST(ContentRegionMask, LearnsTheStableRegionAfterEnoughEvidence) {
    ContentRegionMask mask(32, 20, 12, 0.9);
    MaskFeeder feed;
    Size size{1280, 720};
    mask.observe(feed.next(), size); // primed, no comparison yet
    for (int i = 0; i < 19; ++i) {
        mask.observe(feed.next(), size);
        EXPECT_FALSE(mask.isConfident()) << "after " << i + 1 << " comparisons";
    }
    mask.observe(feed.next(), size);
    ASSERT_TRUE(mask.isConfident());
    // Columns 0-23 of 32 are stable: 24 × 40 = 960 pixels wide, full height.
    EXPECT_EQ(mask.contentRect(), (Rect{0, 0, 960, 720}));
    EXPECT_EQ(mask.chromeRegions(), (std::vector<Rect>{Rect{960, 0, 320, 720}}));
}

TEST(ContentRegionMask, NoRegionWithoutAnyDiscreteChange) {
    ContentRegionMask mask(32, 20, 12, 0.9);
    std::vector<std::uint8_t> still(32 * 32, 80);
    for (int i = 0; i < 100; ++i)
        mask.observe(still, Size{1280, 720});
    EXPECT_FALSE(mask.isConfident());
    EXPECT_TRUE(mask.chromeRegions().empty());
}

TEST(ContentRegionMask, StableAreaBelowTheMinimumIsNeverOffered) {
    // Only columns 0-3 are stable: 4 × 32 = 128 cells qualifies, 3 × 32 = 96 does not.
    for (auto [stableColumns, expectRegion] : {std::pair{4, true}, std::pair{3, false}}) {
        ContentRegionMask mask(32, 1, 12, 0.9);
        MaskFeeder feed;
        feed.flickerFromColumn = stableColumns;
        for (int i = 0; i < 6; ++i)
            mask.observe(feed.next(), Size{320, 320});
        EXPECT_EQ(mask.isConfident(), expectRegion) << stableColumns;
    }
}

TEST(ContentRegionMask, FrameSizeChangeOrWrongGridResetsLearning) {
    ContentRegionMask mask(32, 2, 12, 0.9);
    MaskFeeder feed;
    for (int i = 0; i < 3; ++i)
        mask.observe(feed.next(), Size{1280, 720});
    ASSERT_TRUE(mask.isConfident());
    // A new size starts over: primed again, and two comparisons are needed anew.
    mask.observe(feed.next(), Size{1920, 1080});
    EXPECT_FALSE(mask.isConfident());
    mask.observe(feed.next(), Size{1920, 1080});
    EXPECT_FALSE(mask.isConfident());
    mask.observe(feed.next(), Size{1920, 1080});
    EXPECT_TRUE(mask.isConfident());
    mask.observe(std::vector<std::uint8_t>(10, 0), Size{1920, 1080});
    EXPECT_FALSE(mask.isConfident());
    mask.observe(feed.next(), Size{0, 1080});
    EXPECT_FALSE(mask.isConfident());
}

TEST(ContentRegionMask, TinyGridNeverOffersARegion) {
    ContentRegionMask mask(2, 1, 12, 0.9);
    for (std::uint8_t v : {0, 50, 100, 150, 200})
        mask.observe(std::vector<std::uint8_t>{v, 0, 0, 0}, Size{100, 100});
    EXPECT_FALSE(mask.isConfident());
}

TEST(ContentRegionMask, ConstructorClampsItsArguments) {
    ContentRegionMask mask(0, -3, 12, 5.0);
    EXPECT_EQ(mask.gridSize(), 1);
    EXPECT_EQ(mask.requiredEvidenceTicks(), 1);
    EXPECT_EQ(mask.decay(), 0.999);
}

TEST(ContentRegionMask, InverseRegionsInOrder) {
    auto regions = ContentRegionMask::inverseRegions(Rect{10, 20, 50, 30}, Rect{0, 0, 100, 100});
    EXPECT_EQ(regions, (std::vector<Rect>{
                           {0, 0, 100, 20}, {0, 50, 100, 50}, {0, 20, 10, 30}, {60, 20, 40, 30}}));
    EXPECT_TRUE(
        ContentRegionMask::inverseRegions(Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}).empty());
}

} // namespace
} // namespace orvanta
