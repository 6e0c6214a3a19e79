// Grey grid plus diff of a 1920 × 1080 frame against one plain read pass over the same
// bytes. The ratio of the two times is what matters: the grid should cost at most about
// three plain reads.
#include "OrvantaKit/watch/PixelDiffChangeDetector.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

orvanta::CapturedFrame noiseFrame(unsigned seed) {
    const int width = 1920, height = 1080;
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    std::mt19937 random(seed);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return {*orvanta::Image::fromBGRA(width, height, std::size_t(width) * 4, std::move(bytes)), 0};
}

const orvanta::CapturedFrame& frameA() {
    static const auto frame = noiseFrame(1);
    return frame;
}
const orvanta::CapturedFrame& frameB() {
    static const auto frame = noiseFrame(2);
    return frame;
}

// Reads every byte of one frame once.
void BM_PlainReadPass(benchmark::State& state) {
    const auto& image = frameA().image;
    const std::size_t size = image.stride() * std::size_t(image.height());
    for (auto _ : state) {
        std::uint64_t sum = 0;
        const std::uint8_t* data = image.data();
        for (std::size_t i = 0; i < size; ++i)
            sum += data[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}
BENCHMARK(BM_PlainReadPass)->Unit(benchmark::kMillisecond);

// One frame's grey grid (what each comparison adds per frame).
void BM_LumaGrid(benchmark::State& state) {
    orvanta::PixelDiffChangeDetector detector(0.03, 32);
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.lumaGrid(frameA().image));
}
BENCHMARK(BM_LumaGrid)->Unit(benchmark::kMillisecond);

// A whole comparison: two grids and the diff, so it reads two frames.
void BM_DiffScoreTwoFrames(benchmark::State& state) {
    orvanta::RuntimeSlideChangeDetector detector;
    std::optional<orvanta::CapturedFrame> previous = frameA();
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.diffScore(previous, frameB()));
}
BENCHMARK(BM_DiffScoreTwoFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
