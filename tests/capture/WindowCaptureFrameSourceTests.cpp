/*
 * Tests WindowCaptureFrameSource against a fake WindowSystem that records each started stream,
 * keeps the stream's handlers so a test can push frames and stop reports by hand, and counts
 * stream stops through FakeStream. Each test fills the fake's window list, drives the source
 * through listing, start and stop, then checks the listed menu, the started configuration, the
 * newest frame and how often capture-ended fires. The fixture's clock always returns 1000.0, so
 * every frame the source keeps carries that timestamp.
 */
#include "OrvantaKit/capture/WindowCaptureFrameSource.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// A stream handed back by FakeWindowSystem: it reports the desktop's pick given at construction
// and adds one to a counter the system owns each time it is stopped.
class FakeStream : public WindowStream {
  public:
    FakeStream(int* stops, std::optional<WindowRecord> chosen)
        : stops_(stops), chosen_(std::move(chosen)) {}
    // The counter lives in FakeWindowSystem::stops, so the system must outlive every stream it
    // hands out.
    void stop(double) override { ++*stops_; }
    std::optional<WindowRecord> chosenWindow() const override { return chosen_; }

  private:
    int* stops_;
    std::optional<WindowRecord> chosen_;
};

// A window system whose windows, frames and stops the test drives by hand.
class FakeWindowSystem : public WindowSystem {
  public:
    std::vector<WindowRecord> windows;
    bool listingFails = false;
    bool startFails = false;
    // Window ID and configuration of every successful startStream call, in call order.
    std::vector<std::pair<std::uint32_t, StreamConfiguration>> started;
    // Handlers of the most recent stream only; a test copies them to keep an older stream's
    // callbacks.
    StreamHandlers handlers;
    int stops = 0;
    // What the desktop's dialog picked, for a system where the desktop picks.
    std::optional<WindowRecord> chosen;
    // A picture the stream delivers before its start has returned.
    std::optional<Image> frameDuringStart;

    // Throws while listingFails is set, otherwise returns a copy of the current window list.
    std::vector<WindowRecord> listWindows() override {
        if (listingFails)
            throw OrvantaError::captureUnavailable();
        return windows;
    }
    // A failing start throws before anything is recorded, so started stays empty for it.
    std::unique_ptr<WindowStream> startStream(std::uint32_t id, const StreamConfiguration& c,
                                              StreamHandlers h) override {
        if (startFails)
            throw OrvantaError::captureUnavailable();
        started.emplace_back(id, c);
        // Kept so the test can later call onFrame and onStopped as the platform would.
        handlers = std::move(h);
        // Delivers the picture synchronously, before the stream object exists and before
        // startStream returns.
        if (frameDuringStart)
            handlers.onFrame(*frameDuringStart);
        return std::make_unique<FakeStream>(&stops, chosen);
    }
    // Gives a reason only while listing fails, matching what availableTargets reports after its
    // throw.
    std::optional<std::string> lastError() const override {
        if (listingFails)
            return "no window manager";
        return std::nullopt;
    }
};

// Builds a record whose bundle identifier is the application name as well; isOnScreen keeps the
// record's default.
WindowRecord window(std::uint32_t id, std::string app, std::string title, Size frame) {
    WindowRecord record;
    record.windowID = id;
    record.applicationName = app;
    record.bundleIdentifier = app;
    record.title = std::move(title);
    record.frame = frame;
    return record;
}

struct FrameSourceTest : ::testing::Test {
    std::shared_ptr<FakeWindowSystem> system = std::make_shared<FakeWindowSystem>();
    // The source is told its own application is "orvanta", and its clock is fixed at 1000.0
    // seconds.
    WindowCaptureFrameSource source{system, "orvanta", [] { return 1000.0; }};
};

// Window 4 is left out because its application matches the source's own name apart from case,
// window 5 because it is 199 wide, window 6 for its empty title; the meeting window comes first,
// then by area, 1600 x 900 before 300 x 300.
TEST_F(FrameSourceTest, ListsRankedTargetsThroughTheRules) {
    system->windows = {
        window(1, "Editor", "Small", {300, 300}),  window(2, "zoom", "Zoom Meeting", {400, 300}),
        window(3, "Editor", "Big", {1600, 900}),   window(4, "Orvanta", "Transcript", {800, 600}),
        window(5, "Editor", "Narrow", {199, 800}), window(6, "Editor", "", {900, 900})};
    // An off-screen window is still listed, marked "(minimized)" in its menu title.
    system->windows[0].isOnScreen = false;
    std::vector<std::string> menu;
    for (const CaptureTarget& target : source.availableTargets())
        menu.push_back(target.id + " " + target.menuTitle());
    EXPECT_EQ(menu, (std::vector<std::string>{"2 zoom - Zoom Meeting", "3 Editor - Big",
                                              "1 Editor - Small (minimized)"}));
}

// A blank title filters the only window, so the picker falls back to the whole list and names it
// "Untitled".
TEST_F(FrameSourceTest, UntitledWindowIsListedOnlyWhenThePickerFallsBack) {
    system->windows = {window(6, "Editor", " ", {900, 900})};
    auto targets = source.availableTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].title, "Untitled");
}

TEST_F(FrameSourceTest, ListingFailureIsCaptureUnavailableWithAReason) {
    system->listingFails = true;
    EXPECT_THROW(source.availableTargets(), OrvantaError);
    EXPECT_EQ(source.lastError(), "no window manager");
}

// A 2560 x 1440 window is asked for at 1920 x 1080, both sides scaled by 0.75.
TEST_F(FrameSourceTest, StartUsesTheWindowsConfigurationAndKeepsOnlyTheNewestFrame) {
    system->windows = {window(42, "Editor", "Slides", {2560, 1440})};
    source.start(CaptureTarget{"42", "Editor", "Slides", true});
    ASSERT_EQ(system->started.size(), 1u);
    EXPECT_EQ(system->started[0].first, 42u);
    EXPECT_EQ(system->started[0].second.width, 1920);
    EXPECT_EQ(system->started[0].second.height, 1080);
    EXPECT_FALSE(source.latestFrame());

    // Two frames in a row: only the second survives, and its middle channel of 1 reads back as
    // 255.
    system->handlers.onFrame(Image::filled(4, 4, 1, 0, 0));
    system->handlers.onFrame(Image::filled(4, 4, 0, 1, 0));
    auto frame = source.latestFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.pixel(0, 0).g, 255);
    EXPECT_EQ(frame->timestamp, 1000.0);

    // stop calls the stream's stop once and drops the kept frame.
    source.stop();
    EXPECT_EQ(system->stops, 1);
    EXPECT_FALSE(source.latestFrame());
    // Handlers of a stopped stream no longer reach the source.
    system->handlers.onFrame(Image::filled(4, 4, 0, 0, 1)); // late frame of the old stream
    EXPECT_FALSE(source.latestFrame());
    source.stop(); // idle: nothing to stop
    EXPECT_EQ(system->stops, 1);
}

TEST_F(FrameSourceTest, StartFailsForBadIDsMissingWindowsAndPlatformErrors) {
    system->windows = {window(42, "Editor", "Slides", {800, 600})};
    // Empty, non-digit, negative, 2^32, far too long, and a well-formed ID with no listed window:
    // each throws before startStream is reached.
    for (std::string id : {"", "4x2", "-1", "4294967296", "99999999999", "43"})
        EXPECT_THROW(source.start(CaptureTarget{id, "Editor", "Slides", true}), OrvantaError) << id;
    EXPECT_TRUE(system->started.empty());
    // A platform failure during start also throws and leaves no frame behind.
    system->startFails = true;
    EXPECT_THROW(source.start(CaptureTarget{"42", "Editor", "Slides", true}), OrvantaError);
    EXPECT_FALSE(source.latestFrame());
}

TEST_F(FrameSourceTest, ParsesWindowIDsUpToTheLargestUnsigned32BitValue) {
    // Parsing accepts the full range from 0 to 4294967295 and rejects one past it and any leading
    // space.
    EXPECT_EQ(WindowCaptureFrameSource::parseWindowID("4294967295"), 4294967295u);
    EXPECT_EQ(WindowCaptureFrameSource::parseWindowID("0"), 0u);
    EXPECT_FALSE(WindowCaptureFrameSource::parseWindowID("4294967296"));
    EXPECT_FALSE(WindowCaptureFrameSource::parseWindowID(" 1"));
}

TEST_F(FrameSourceTest, WindowClosingEndsCaptureOnceAndClearsTheFrame) {
    int ended = 0;
    source.setOnCaptureEnded([&] { ++ended; });
    system->windows = {window(42, "Editor", "Slides", {800, 600}),
                       window(43, "Editor", "Notes", {800, 600})};
    source.start(CaptureTarget{"42", "Editor", "Slides", true});
    // A copy of the first stream's handlers, used after a second start to play a stale stop
    // report.
    auto firstStream = system->handlers;
    system->handlers.onFrame(Image::filled(2, 2, 1, 1, 1));
    // The window closing: capture-ended fires once and the kept frame is cleared.
    system->handlers.onStopped();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(source.latestFrame());
    system->handlers.onStopped(); // a repeated report of the same stream
    EXPECT_EQ(ended, 1);

    source.start(CaptureTarget{"43", "Editor", "Notes", true});
    // Only the current stream's stop report counts; the first stream's handlers are ignored now.
    firstStream.onStopped(); // the old stream is not the current one
    EXPECT_EQ(ended, 1);
    source.stop();
    // After stop() the source is idle, so even the current handlers' stop report ends nothing.
    system->handlers.onStopped(); // after stop() the source is idle
    EXPECT_EQ(ended, 1);
}

TEST_F(FrameSourceTest, TargetPickedByTheDesktopIsTheStartedTarget) {
    system->windows = {window(2, "Desktop dialog", "Choose a window", {1920, 1080})};
    const CaptureTarget asked{.id = "2", .appName = "Desktop dialog", .title = "Choose a window"};
    // The fake's chosenWindow is empty here, so no desktop pick replaces the listed target.
    source.start(asked);
    EXPECT_FALSE(source.startedTarget()); // the listed record holds

    // Now the stream reports a different window, and startedTarget gives that record instead of
    // the asked one.
    system->chosen = window(1, "Terminal", "Quarterly Results", {1920, 1080});
    source.start(asked);
    auto started = source.startedTarget();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->id + " " + started->menuTitle(), "1 Terminal - Quarterly Results");
    source.stop();
    EXPECT_FALSE(source.startedTarget());
}

TEST_F(FrameSourceTest, AFrameDeliveredWhileStartingIsKept) {
    // A still window's stream may send its only picture before the start returns.
    system->windows = {window(7, "Slides", "Deck", {800, 600})};
    // The fake calls onFrame inside startStream, before the source holds the returned stream.
    system->frameDuringStart = Image::filled(4, 4, 1, 0, 0);
    source.start({.id = "7", .appName = "Slides", .title = "Deck"});
    ASSERT_TRUE(source.latestFrame());
    EXPECT_EQ(source.latestFrame()->image.width(), 4);
}

} // namespace
} // namespace orvanta
