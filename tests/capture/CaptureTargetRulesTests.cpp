#include "OrvantaKit/capture/CaptureTargetRules.hpp"
#include "OrvantaKit/capture/ImageScaling.hpp"
#include "OrvantaKit/capture/StreamConfiguration.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

WindowRecord record(std::optional<std::string> app, std::optional<std::string> instance,
                    std::optional<std::string> title, Size frame = {800, 600},
                    WindowType type = WindowType::normal) {
    WindowRecord window;
    window.windowID = 77;
    window.applicationName = std::move(app);
    window.bundleIdentifier = std::move(instance);
    window.title = std::move(title);
    window.frame = frame;
    window.windowType = type;
    return window;
}

TEST(CaptureTargetRules, BuildsTargetsWithTrimmedNamesAndPlaceholders) {
    auto exclusions = CaptureTargetRules::ownWindowExclusions(" Orvanta-Dev \n");
    auto target = CaptureTargetRules::makeCaptureTarget(
        record(" Firefox ", "Navigator", " Slides \n", {200, 200}), exclusions);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id, "77");
    EXPECT_EQ(target->appName, "Firefox");
    EXPECT_EQ(target->title, "Slides");

    auto untitled =
        CaptureTargetRules::makeCaptureTarget(record(std::nullopt, "xterm", "  "), exclusions);
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->appName, "Unknown");
    EXPECT_EQ(untitled->title, "Untitled");
}

TEST(CaptureTargetRules, RejectsTinyNamelessOwnAndShellWindows) {
    auto exclusions = CaptureTargetRules::ownWindowExclusions("orvanta-dev");
    struct Case {
        WindowRecord window;
        const char* why;
    };
    const Case cases[] = {
        {record("Firefox", "Navigator", "Slides", {199, 800}), "narrow"},
        {record("Firefox", "Navigator", "Slides", {800, 199}), "short"},
        {record(" ", std::nullopt, "\t"), "nameless"},
        {record("ORVANTA", "x", "Transcript"), "own application"},
        {record("Other", "Orvanta-Dev", "Transcript"), "own identifier"},
        {record("Gnome-shell", "gnome-shell", "Shell"), "shell by name"},
        {record("Something", "PlasmaShell", "Panel"), "shell by identifier"},
        {record("XFCE4-PANEL", std::nullopt, "Panel"), "panel by name"},
        {record("Tint2", "tint2", "tint2"), "panel by name"},
        {record("Dock", "dock", "Dock", {800, 600}, WindowType::dock), "dock type"},
        {record("Files", "desk", "Desktop", {800, 600}, WindowType::desktop), "desktop type"},
        {record("App", "app", "Note", {800, 600}, WindowType::notification), "notification"},
        {record("App", "app", "Splash", {800, 600}, WindowType::splash), "splash"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(CaptureTargetRules::makeCaptureTarget(c.window, exclusions)) << c.why;
    EXPECT_TRUE(CaptureTargetRules::makeCaptureTarget(
        record("App", "app", "Settings", {800, 600}, WindowType::dialog), exclusions));
    EXPECT_TRUE(CaptureTargetRules::ownWindowExclusions("  \n").bundleIdentifiers.empty());
}

TEST(StreamConfiguration, NeverWiderThan1920NeverEnlargedAtLeastOnePixel) {
    struct Case {
        Size window;
        int width, height;
    };
    const Case cases[] = {{{2560, 1440}, 1920, 1080}, {{800, 600}, 800, 600},
                          {{4000, 100}, 1920, 48},    {{0.5, 0.5}, 1, 1},
                          {{1920, 1}, 1920, 1},       {{3000, 1001}, 1920, 640}};
    for (const Case& c : cases) {
        StreamConfiguration configuration = makeStreamConfiguration(c.window);
        EXPECT_EQ(configuration.width, c.width) << c.window.width;
        EXPECT_EQ(configuration.height, c.height) << c.window.width;
        EXPECT_EQ(configuration.minimumFrameIntervalSeconds, 1.0);
        EXPECT_EQ(configuration.queueDepth, 2);
        EXPECT_FALSE(configuration.showsCursor);
        EXPECT_FALSE(configuration.capturesAudio);
        EXPECT_TRUE(configuration.preservesAspectRatio);
    }
}

TEST(ImageScaling, AveragesCoveredPixelsAndSetsAlphaForOpaqueWindows) {
    // 4 × 2: left half black, right half white; fourth byte garbage.
    std::vector<std::uint8_t> source;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                source.push_back(c == 3 ? 7 : (x < 2 ? 0 : 255));
    Image half = scaledBGRA(source.data(), 4, 2, 16, 2, 1, true);
    EXPECT_EQ(half.pixel(0, 0), (Image::Pixel{0, 0, 0, 255}));
    EXPECT_EQ(half.pixel(1, 0), (Image::Pixel{255, 255, 255, 255}));
    Image one = scaledBGRA(source.data(), 4, 2, 16, 1, 1, false);
    EXPECT_EQ(one.pixel(0, 0), (Image::Pixel{128, 128, 128, 7}));
    Image same = scaledBGRA(source.data(), 4, 2, 16, 4, 2, true);
    EXPECT_EQ(same.pixel(3, 1), (Image::Pixel{255, 255, 255, 255}));
}

} // namespace
} // namespace orvanta
