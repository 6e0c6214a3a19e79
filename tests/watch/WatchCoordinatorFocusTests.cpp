/*
 * Exercises the watch coordinator's focus on shared content, using synthetic grey BGRA frames
 * pushed through the fixture's fake source and ticked on a fake clock. FocusTest hands one
 * ContentRegionMask to the configuration and keeps it, so tests can read the rectangle the
 * coordinator learned and compare it with the rect the fake describer received. FirstLookTest
 * instead confirms a picked window while a background thread keeps moving a video tile, and checks
 * that the description is cropped to the still slide.
 */
#include "tests/watch/CoordinatorFixture.hpp"

#include <cstring>
#include <thread>

namespace orvanta::testing {
namespace {

// A 320 × 180 frame: the left three quarters one grey level (the shared slide), the
// right quarter black or white (meeting chrome that flickers). A still band of mid grey
// (the meeting's name) can cover the slide's top `headerHeight` rows.
CapturedFrame slideWithChrome(double slideLevel, bool chromeWhite, Instant timestamp,
                              int headerHeight = 0) {
    const int width = 320, height = 180;
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    // The level truncates toward zero: 0.3 × 255 = 76.5 gives 76, and 0.8 gives about 204, so the
    // two slides differ strongly.
    const auto slide = std::uint8_t(slideLevel * 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Columns 240 to 319 are 80 of 320, the right quarter; the chrome test comes first, so
            // the header band never reaches those columns.
            std::uint8_t level = x >= 240           ? (chromeWhite ? 255 : 0)
                                 : y < headerHeight ? 128
                                                    : slide;
            std::uint8_t* p = bytes.data() + (std::size_t(y) * width + x) * 4;
            // Equal blue, green and red bytes give grey, and alpha is fully opaque.
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    // The row stride is width × 4 = 1280 bytes, so rows are packed with no padding.
    return CapturedFrame{*Image::fromBGRA(width, height, std::size_t(width) * 4, bytes), timestamp};
}

class FocusTest : public CoordinatorFixture {
  protected:
    void SetUp() override {
        auto configuration = defaultConfiguration();
        configuration.contentRegionMask = mask;
        build(configuration);
        // The watch begins on the 0.3 slide with dark chrome at time 0, which the first ticks
        // compare against.
        startWatching(slideWithChrome(0.3, false, 0));
    }

    void tickWith(const CapturedFrame& frame) {
        // Twenty per tick is twice the 10-second cooldown that EarconsRespectTheCooldown checks,
        // so every significant change here is heard.
        clock.advance(20); // past the earcon cooldown
        source->setFrame(frame);
        coordinator->tick();
    }

    void learnTheSlide() {
        // Twenty-two ticks, i from 0 to 21, flip the chrome on every tick while the slide stays at
        // 0.3, so only the right quarter ever differs between consecutive frames.
        for (int i = 0; i <= 21; ++i)
            tickWith(slideWithChrome(0.3, i % 2 == 1, i));
    }

    // The same object is put into the configuration in SetUp, so whatever the coordinator learns
    // is visible here through contentRect.
    std::shared_ptr<ContentRegionMask> mask = std::make_shared<ContentRegionMask>(32, 20, 12, 0.9);
};

TEST_F(FocusTest, WithNothingLearnedTheWholeFrameCounts) {
    tickWith(slideWithChrome(0.3, false, 1));
    int earcons = speech->earconCount();
    // The tick before repeated the starting frame; this one differs only in the chrome, and with
    // no region learned that difference alone earns an earcon.
    tickWith(slideWithChrome(0.3, true, 2)); // chrome alone changes
    EXPECT_FALSE(mask->contentRect());
    EXPECT_EQ(speech->earconCount(), earcons + 1);
}

TEST_F(FocusTest, ALearnedRegionIgnoresChromeAndCropsDescriptions) {
    learnTheSlide();
    std::optional<Rect> rect = mask->contentRect();
    ASSERT_TRUE(rect);
    EXPECT_LE(rect->maxX(), 240);

    int earcons = speech->earconCount();
    tickWith(slideWithChrome(0.3, false, 30)); // chrome flips again
    tickWith(slideWithChrome(0.3, true, 31));
    EXPECT_EQ(speech->earconCount(), earcons);
    // The cropped comparison sees the slide unchanged, so the score is exactly zero even though
    // the chrome flipped.
    EXPECT_EQ(recordLog.lines().back(), "tick hasFrame=true diffScore=0.0000");

    tickWith(slideWithChrome(0.8, true, 32)); // a new slide
    EXPECT_EQ(speech->earconCount(), earcons + 1);

    auto described = describeInBackground();
    ASSERT_TRUE(describer->waitForCalls(1));
    describer->release("New slide.");
    described.get();
    // The describer is given the same rectangle the mask learned, so the description covers the
    // slide and not the chrome.
    EXPECT_EQ(describer->calls()[0].contentRect, rect);

    // Only chrome changed since: the cached description is replayed.
    source->setFrame(slideWithChrome(0.8, false, 33));
    EXPECT_EQ(coordinator->describeNow(VerbosityLevel::standard, OCRGrounding::on).text,
              "New slide.");
    EXPECT_EQ(describer->callCount(), 1u);

    // With focus off the whole frame is described.
    coordinator->setFocusSharedContentEnabled(false);
    auto whole = describeInBackground(VerbosityLevel::brief);
    ASSERT_TRUE(describer->waitForCalls(2));
    describer->release("Whole window.");
    whole.get();
    EXPECT_FALSE(describer->calls()[1].contentRect);
}

TEST_F(FocusTest, ASlideChangeNarrowsTheLearnedRegionToTheSlide) {
    for (int i = 0; i <= 21; ++i)
        tickWith(slideWithChrome(0.3, i % 2 == 1, i, 45));
    // The header (level 128) and the slide (76) both stay still, so the learned region spans all
    // 180 rows of the left 240 columns.
    ASSERT_EQ(mask->contentRect(), (Rect{0, 0, 240, 180})); // the still header with the slide

    tickWith(slideWithChrome(0.8, false, 30, 45));
    auto described = describeInBackground();
    ASSERT_TRUE(describer->waitForCalls(1));
    describer->release("New slide.");
    described.get();
    // Only the slide below the header changed to 0.8, so the description is cropped to rows 45 to
    // 179: 180 − 45 = 135 rows.
    EXPECT_EQ(describer->calls()[0].contentRect, (Rect{0, 45, 240, 135}));
}

} // namespace
} // namespace orvanta::testing

namespace orvanta::testing {
namespace {

// A 320 × 180 meeting picture: the meeting's name over a white slide at (10, 30, 200 ×
// 120) with a dark title, and beside it a video tile whose person moves on every picture.
CapturedFrame meetingPicture(int tick) {
    const int width = 320, height = 180;
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    auto inside = [](int x, int y, int left, int top, int w, int h) {
        return x >= left && x < left + w && y >= top && y < top + h;
    };
    // The person's left edge steps by 15 modulo 40: ticks 0 to 3 give 235, 250, 265 and 240, so at
    // width 30 it stays inside the tile's columns 230 to 309.
    const int person = 235 + (tick * 15) % 40;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t level = 32;
            // Five of every eight columns are lit in rows 6 to 13, so the name is a striped band
            // above the slide.
            if (y >= 6 && y < 14 && x >= 10 && x < 110 && x % 8 < 5)
                level = 255; // the meeting's name
            else if (inside(x, y, 10, 30, 200, 120))
                level = inside(x, y, 30, 45, 140, 15) ? 40 : 255;
            else if (inside(x, y, person, 35, 30, 110))
                level = 200;
            else if (inside(x, y, 230, 30, 80, 120))
                level = 70;
            std::uint8_t* p = bytes.data() + (std::size_t(y) * width + x) * 4;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    return CapturedFrame{*Image::fromBGRA(width, height, std::size_t(width) * 4, bytes),
                         Instant(tick)};
}

class FirstLookTest : public CoordinatorFixture {
  protected:
    void SetUp() override {
        auto configuration = defaultConfiguration();
        configuration.firstLookDuration = WatchCoordinator::usualFirstLookDuration;
        build(configuration);
        startWatching(meetingPicture(0));
    }
};

TEST_F(FirstLookTest, TheConfirmationDescribesTheStillSlideBesideMovingTiles) {
    std::atomic<bool> feeding{true};
    // Frames change every 150 ms of real time until the describer is first called, so the
    // confirmation sees a moving tile beside a still slide.
    std::thread camera([&] {
        for (int tick = 1; feeding; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            source->setFrame(meetingPicture(tick));
        }
    });
    auto confirmed = std::async(std::launch::async, [this] {
        return coordinator->confirmPickedWindow(VerbosityLevel::standard, OCRGrounding::on);
    });
    // The feeding thread is stopped and joined before the ASSERT can return early, because
    // destroying a still-joinable std::thread terminates the program.
    const bool called = describer->waitForCalls(1);
    feeding = false;
    camera.join();
    ASSERT_TRUE(called);
    // The expected rectangle is exactly the slide, without the name band above it or the video
    // tile beside it.
    EXPECT_EQ(describer->calls()[0].contentRect, (Rect{10, 30, 200, 120}));
    describer->release("The slide is titled \"Plan\".");
    EXPECT_EQ(confirmed.get().text, "The slide is titled \"Plan\".");
}

} // namespace
} // namespace orvanta::testing
