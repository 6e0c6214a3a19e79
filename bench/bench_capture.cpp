// Window capture cost on a real X server. Run through bench/capture_bench.sh, which starts
// Xvfb, openbox and a 1900 × 1000 test window and passes its ID in ORVANTA_BENCH_WINDOW.
//
//   BM_InProcessCapture  one picture through Composite (+ MIT-SHM), as the capture thread takes it
//   BM_XwdCapture        `xwd -id ID -silent -out /dev/null` on the same window
//   --cpu-seconds=N      instead: capture at one frame per second for N seconds and print
//                        the CPU time used as a share of one core

#include "OrvantaKit/capture/x11/X11FrameGrabber.hpp"
#include "OrvantaKit/capture/x11/X11FrameSource.hpp"
#include "OrvantaKit/capture/x11/X11Session.hpp"
#include "OrvantaKit/core/ChildProcess.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::uint32_t benchWindow() {
    const char* id = std::getenv("ORVANTA_BENCH_WINDOW");
    return id ? std::uint32_t(std::stoul(id)) : 0;
}

void BM_InProcessCapture(benchmark::State& state) {
    if (!benchWindow()) {
        state.SkipWithError("ORVANTA_BENCH_WINDOW is not set; run bench/capture_bench.sh");
        return;
    }
    orvanta::x11::X11Session session("");
    orvanta::x11::X11FrameGrabber grabber(session, benchWindow());
    for (auto _ : state) {
        auto image = grabber.grab();
        if (!image) {
            state.SkipWithError("the window gave no picture");
            return;
        }
        benchmark::DoNotOptimize(image->data());
    }
    state.SetLabel(grabber.usesSharedMemory() ? "MIT-SHM" : "GetImage");
}
BENCHMARK(BM_InProcessCapture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_XwdCapture(benchmark::State& state) {
    if (!benchWindow()) {
        state.SkipWithError("ORVANTA_BENCH_WINDOW is not set; run bench/capture_bench.sh");
        return;
    }
    for (auto _ : state) {
        orvanta::ChildProcess xwd(orvanta::ChildProcess::Options{
            .executable = "/usr/bin/xwd",
            .arguments = {"-id", std::to_string(benchWindow()), "-silent", "-out", "/dev/null"},
            .extraEnvironment = {},
            .pipeStdin = false,
            .pipeStdout = false,
            .pipeStderr = false});
        if (orvanta::ChildProcess::exitCode(xwd.wait()) != 0) {
            state.SkipWithError("xwd failed");
            return;
        }
    }
}
BENCHMARK(BM_XwdCapture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int measureCpu(int seconds) {
    orvanta::X11FrameSource source;
    source.start(orvanta::CaptureTarget{
        .id = std::to_string(benchWindow()), .appName = "", .title = "", .isOnScreen = true});
    double cpuBefore = cpuSeconds();
    auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double cpu = cpuSeconds() - cpuBefore;
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    bool hadFrame = source.latestFrame().has_value();
    source.stop();
    std::printf("capture at 1 frame/s for %.1f s: %.3f s CPU = %.2f %% of one core (frames: %s)\n",
                wall, cpu, 100.0 * cpu / wall, hadFrame ? "yes" : "none");
    return hadFrame ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--cpu-seconds=", 0) == 0)
            return measureCpu(std::stoi(argument.substr(14)));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
