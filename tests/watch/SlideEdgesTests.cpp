#include "OrvantaKit/watch/SlideEdges.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace orvanta {
namespace {

// A meeting window of 860 × 710 like the demo's: dark, the meeting's name and a clock
// above a white slide at (20, 60, 560 × 316) with a title and a line of text, and the
// first video tile beside it inside a green speaking border.
class MeetingPicture {
  public:
    static constexpr int width = 860, height = 710;
    static constexpr Rect slide{20, 60, 560, 316};

    MeetingPicture() : pixels_(std::size_t(width) * height * 4) {
        fill(0, 0, width, height, 0x202124);
        for (int x = 20; x < 220; x += 9) // the meeting's name, letter by letter
            fill(x, 20, 6, 12, 0xFFFFFF);
        fill(770, 20, 70, 12, 0xFFFFFF); // the clock
        fill(20, 60, 560, 316, 0xFFFFFF);
        fill(60, 90, 380, 24, 0x202124);  // the title
        fill(60, 150, 300, 14, 0x404040); // a line of text
        fill(596, 56, 248, 158, 0x34A853);
        fill(600, 60, 240, 150, 0x3C4043);
    }

    // The picture, optionally blurred as a video codec blurs a fresh key frame.
    Image image(int blurRadius = 0) const {
        std::vector<std::uint8_t> pixels = pixels_;
        if (blurRadius > 0)
            blur(pixels, blurRadius);
        return *Image::fromBGRA(width, height, std::size_t(width) * 4, std::move(pixels));
    }

  private:
    void fill(int x, int y, int w, int h, std::uint32_t rgb) {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column) {
                std::uint8_t* p = &pixels_[(std::size_t(row) * width + column) * 4];
                p[0] = rgb & 0xFF;
                p[1] = (rgb >> 8) & 0xFF;
                p[2] = (rgb >> 16) & 0xFF;
                p[3] = 0xFF;
            }
    }

    // A box blur along rows, then along columns.
    static void blur(std::vector<std::uint8_t>& pixels, int radius) {
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<std::uint8_t> source = pixels;
            const int lines = pass == 0 ? height : width, length = pass == 0 ? width : height;
            for (int line = 0; line < lines; ++line)
                for (int at = 0; at < length; ++at)
                    for (int channel = 0; channel < 3; ++channel) {
                        int sum = 0, count = 0;
                        for (int d = -radius; d <= radius; ++d) {
                            const int a = at + d;
                            if (a < 0 || a >= length)
                                continue;
                            const int x = pass == 0 ? a : line, y = pass == 0 ? line : a;
                            sum += source[(std::size_t(y) * width + x) * 4 + channel];
                            ++count;
                        }
                        const int x = pass == 0 ? at : line, y = pass == 0 ? line : at;
                        pixels[(std::size_t(y) * width + x) * 4 + channel] =
                            std::uint8_t(sum / count);
                    }
        }
    }

    std::vector<std::uint8_t> pixels_;
};

TEST(SlideEdgesTest, RoughRegionsAreCutToTheSlidesOwnEdges) {
    const MeetingPicture meeting;
    const Size cell{860.0 / 32, 710.0 / 32};
    const Size outward{1.5 * cell.width, 1.5 * cell.height};
    const Size changeInward{2.5 * cell.width, 2.5 * cell.height};
    struct Case {
        const char* name;
        Rect rough;
        Size inward;
        int blurRadius;
        double tolerance;
    };
    const Case cases[] = {
        {"a cell of margin round the slide", {0, 44, 592, 334}, changeInward, 0, 0},
        {"into the header and the tile's border", {0, 22, 619, 356}, changeInward, 0, 0},
        {"a cell short of the slide", {27, 66, 538, 300}, changeInward, 0, 0},
        {"a still area with the meeting's name", {0, 0, 620, 420}, {155, 105}, 0, 0},
        {"blurred by a codec", {0, 22, 619, 356}, changeInward, 2, 2},
        {"blurred, from a still area", {0, 0, 620, 420}, {155, 105}, 3, 3},
    };
    for (const Case& c : cases) {
        const Rect found =
            SlideEdges::snapped(meeting.image(c.blurRadius), c.rough, outward, c.inward);
        EXPECT_NEAR(found.minX(), MeetingPicture::slide.minX(), c.tolerance) << c.name;
        EXPECT_NEAR(found.minY(), MeetingPicture::slide.minY(), c.tolerance) << c.name;
        EXPECT_NEAR(found.maxX(), MeetingPicture::slide.maxX(), c.tolerance) << c.name;
        EXPECT_NEAR(found.maxY(), MeetingPicture::slide.maxY(), c.tolerance) << c.name;
    }
}

TEST(SlideEdgesTest, WithoutEdgesTheRoughRegionStays) {
    // A slide as dark as the window: its title's edges are lines within it, not its own.
    const Image plain = Image::filled(400, 300, 0.13, 0.13, 0.14);
    const Rect rough{40, 30, 300, 200};
    EXPECT_EQ(SlideEdges::snapped(plain, rough, {20, 20}, {40, 40}), rough);
    // A rough region partly outside the picture is kept to the picture.
    EXPECT_EQ(SlideEdges::snapped(plain, Rect{-10, 250, 100, 100}, {20, 20}, {40, 40}),
              (Rect{0, 250, 90, 50}));
}

} // namespace
} // namespace orvanta
