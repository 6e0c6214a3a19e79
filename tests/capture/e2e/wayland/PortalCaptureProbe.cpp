// Run inside a GNOME Wayland session (gnome-wayland-session.sh) with the slide window
// open and the chooser answered through the accessibility tree: the portal window
// system picks the window in the desktop's dialog, delivers frames of the window's own
// size and colours about once a second, and restores the choice with its token without
// the dialog. Needs ORVANTA_CHOOSER_LOG (one line per answered dialog) and the slide
// window's title and process in ORVANTA_SLIDE_TITLE and ORVANTA_SLIDE_PID.
#include "OrvantaKit/capture/WindowCaptureFrameSource.hpp"
#include "OrvantaKit/capture/portal/PortalWindowSystem.hpp"
#include "OrvantaKit/core/Paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace orvanta {
namespace {

using Clock = std::chrono::steady_clock;

int answeredDialogs() {
    std::ifstream log(std::getenv("ORVANTA_CHOOSER_LOG"));
    int lines = 0;
    for (std::string line; std::getline(log, line);)
        ++lines;
    return lines;
}

struct Frames {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<Clock::time_point, Image>> frames;
    bool stopped = false;

    WindowSystem::StreamHandlers handlers() {
        return {[this](Image image) {
                    std::lock_guard lock(mutex);
                    frames.emplace_back(Clock::now(), std::move(image));
                    arrived.notify_all();
                },
                [this] {
                    std::lock_guard lock(mutex);
                    stopped = true;
                    arrived.notify_all();
                }};
    }
    bool waitFor(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return frames.size() >= count || stopped; }) &&
               frames.size() >= count;
    }
};

void expectSlideWindow(const Image& image) {
    // The slide window: 640 × 400, a red band 80 pixels high over white.
    EXPECT_EQ(image.width(), 640);
    EXPECT_EQ(image.height(), 400);
    EXPECT_EQ(image.pixel(10, 10), (Image::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(image.pixel(630, 70), (Image::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(image.pixel(630, 390), (Image::Pixel{255, 255, 255, 255}));
}

TEST(PortalCapture, ChoosesInTheDialogThenRestoresWithoutIt) {
    auto settings = SettingsStore::atFile(paths::settingsFile());
    portal::PortalWindowSystem windows(settings);
    ASSERT_EQ(windows.windowSharingProblem(), std::nullopt);
    int chooserOpenings = 0;
    windows.setOnChooserOpening([&] { ++chooserOpenings; });

    // First the desktop's dialog, answered as a screen-reader user would.
    Frames first;
    auto stream =
        windows.startStream(portal::PortalWindowSystem::chooserWindowID, {}, first.handlers());
    EXPECT_EQ(chooserOpenings, 1);
    EXPECT_EQ(answeredDialogs(), 1);
    // A still window sends little; the first frame comes at once, so one more damage-free
    // second may pass without a frame. Three frames show the pace.
    ASSERT_TRUE(first.waitFor(1, std::chrono::seconds(20)));
    {
        std::lock_guard lock(first.mutex);
        expectSlideWindow(first.frames.front().second);
    }
    stream->stop(5);

    // The remembered choice is listed under what the desktop said of it.
    const auto listed = windows.listWindows();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].windowID, portal::PortalWindowSystem::rememberedWindowID);
    EXPECT_EQ(listed[0].title, std::string(std::getenv("ORVANTA_SLIDE_TITLE")));

    // Then the token: no dialog, the same window.
    Frames second;
    stream =
        windows.startStream(portal::PortalWindowSystem::rememberedWindowID, {}, second.handlers());
    EXPECT_EQ(chooserOpenings, 1);
    ASSERT_TRUE(second.waitFor(1, std::chrono::seconds(20)));
    EXPECT_EQ(answeredDialogs(), 1);
    {
        std::lock_guard lock(second.mutex);
        expectSlideWindow(second.frames.front().second);
    }
    stream->stop(5);
}

TEST(PortalCapture, AMovingWindowIsCapturedAboutOnceASecond) {
    // SIGUSR1 makes the slide window's small square change ten times a second.
    const pid_t slideWindow = pid_t(std::atoi(std::getenv("ORVANTA_SLIDE_PID")));
    ::kill(slideWindow, SIGUSR1);
    auto settings = SettingsStore::atFile(paths::settingsFile());
    portal::PortalWindowSystem windows(settings);
    Frames frames;
    auto stream =
        windows.startStream(portal::PortalWindowSystem::rememberedWindowID, {}, frames.handlers());
    const bool enough = frames.waitFor(5, std::chrono::seconds(12));
    stream->stop(5);
    ::kill(slideWindow, SIGUSR1);
    ASSERT_TRUE(enough);
    std::lock_guard lock(frames.mutex);
    for (std::size_t i = 1; i < frames.frames.size(); ++i) {
        const double gap =
            std::chrono::duration<double>(frames.frames[i].first - frames.frames[i - 1].first)
                .count();
        EXPECT_GT(gap, 0.8) << "frame " << i;
        EXPECT_LT(gap, 1.6) << "frame " << i;
    }
}

} // namespace
} // namespace orvanta
