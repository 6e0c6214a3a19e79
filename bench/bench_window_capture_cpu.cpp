// The CPU that watching a window costs Orvanta's own process: capture at one frame per
// second plus the slide-change comparison of each new frame with the one before, as the
// watch's one-second tick does it. Run by bench/wayland_capture_bench.sh, which sets up
// the window (still, then moving) on a GNOME Wayland session and on X11.
//   bench_window_capture_cpu portal chooser|remembered SECONDS
//   bench_window_capture_cpu x11 WINDOW_ID SECONDS
// Prints one line: the share of one core, and how many frames and changes were seen.
#include "OrvantaKit/capture/WindowCaptureFrameSource.hpp"
#include "OrvantaKit/capture/portal/PortalWindowSystem.hpp"
#include "OrvantaKit/capture/x11/X11WindowSystem.hpp"
#include "OrvantaKit/core/Paths.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int measure(orvanta::WindowCaptureFrameSource& source, const std::string& id, int seconds) {
    source.start(orvanta::CaptureTarget{.id = id, .appName = "", .title = "", .isOnScreen = true});
    orvanta::RuntimeSlideChangeDetector detector;
    std::optional<orvanta::CapturedFrame> previous;
    int frames = 0, changes = 0;
    // The first second (connection, the first picture) is not what a watch costs.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (int tick = 0; tick < seconds; ++tick) {
        std::this_thread::sleep_until(wallBefore + std::chrono::seconds(tick + 1));
        auto frame = source.latestFrame();
        if (!frame)
            continue;
        if (!previous || frame->timestamp != previous->timestamp) {
            ++frames;
            if (detector.isSignificantChange(previous, *frame))
                ++changes;
        }
        previous = frame;
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    source.stop();
    std::printf("%.2f %% of one core over %.0f s (%d new frames, %d changes)\n", 100.0 * cpu / wall,
                wall, frames, changes);
    return frames > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s portal chooser|remembered SECONDS | x11 WINDOW SECONDS\n",
                     argv[0]);
        return 2;
    }
    const std::string kind = argv[1], what = argv[2];
    const int seconds = std::stoi(argv[3]);
    if (kind == "portal") {
        auto windows = std::make_shared<orvanta::portal::PortalWindowSystem>(
            orvanta::SettingsStore::atFile(orvanta::paths::settingsFile()));
        orvanta::WindowCaptureFrameSource source(windows, "orvanta");
        return measure(source, what == "chooser" ? "2" : "1", seconds);
    }
    auto windows = std::make_shared<orvanta::x11::X11WindowSystem>();
    orvanta::WindowCaptureFrameSource source(windows, "orvanta");
    return measure(source, what, seconds);
}
