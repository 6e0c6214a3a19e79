// Time from speak() to the first speech sample handed to PulseAudio, against the time
// `espeak-ng --stdout` takes to produce its first bytes for the same text, in one run;
// once with the output just used, once after it went idle and paused its stream.
// Needs a PulseAudio server (bench/speech_latency.sh starts a private one).
#include "OrvantaKit/core/ChildProcess.hpp"
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/speech/SystemAudio.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using namespace orvanta;

const std::string benchmarkText = "The slide shows a bar chart of quarterly revenue.";

// Passes everything through and notes when the first non-silent frame is written.
class FirstSampleProbe : public AudioOutputBackend {
  public:
    explicit FirstSampleProbe(std::unique_ptr<AudioOutputBackend> inner)
        : inner_(std::move(inner)) {}

    void arm() {
        std::lock_guard lock(mutex_);
        seen_ = false;
    }
    bool waitForFirstSample(double& at) {
        std::unique_lock lock(mutex_);
        bool ok = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_; });
        at = seenAt_;
        return ok;
    }

    AudioFormat deviceFormat(std::optional<std::uint32_t> id) override {
        return inner_->deviceFormat(id);
    }
    int checkDevice(std::uint32_t id) override { return inner_->checkDevice(id); }
    void start(std::optional<std::uint32_t> id, const AudioFormat& format,
               RenderCallback render) override {
        std::size_t channels = format.channelCount;
        inner_->start(id, format, [this, channels, render](float* samples, std::size_t frames) {
            render(samples, frames);
            if (std::any_of(samples, samples + frames * channels, [](float s) { return s != 0; })) {
                std::lock_guard lock(mutex_);
                if (!seen_) {
                    seen_ = true;
                    seenAt_ = monotonicSeconds();
                    changed_.notify_all();
                }
            }
        });
    }
    void stop() override { inner_->stop(); }
    void pause() override { inner_->pause(); }
    bool resume() override { return inner_->resume(); }
    std::optional<std::string> unavailableReason() const override {
        return inner_->unavailableReason();
    }
    void setConfigurationChangeHandler(std::function<void()> handler) override {
        inner_->setConfigurationChangeHandler(std::move(handler));
    }

  private:
    std::unique_ptr<AudioOutputBackend> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool seen_ = true;
    double seenAt_ = 0;
};

std::vector<double> speakTimes;
std::vector<double> idleSpeakTimes;
std::vector<double> espeakTimes;
// Longer than the speech output stays running after the last sound.
constexpr auto idlePause = std::chrono::milliseconds(4500);

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Speaks and times until the first sample; false after reporting an error.
bool speakOnce(benchmark::State& state, SpatialSpeechOutput& output, FirstSampleProbe& probe,
               std::vector<double>& times) {
    probe.arm();
    double started = monotonicSeconds();
    output.speak(benchmarkText, SpeechQueueing::interrupt);
    double at = 0;
    if (!probe.waitForFirstSample(at)) {
        state.SkipWithError("no speech sample reached PulseAudio");
        return false;
    }
    state.SetIterationTime(at - started);
    times.push_back(at - started);
    return true;
}

void BM_SpeakToFirstPulseSample(benchmark::State& state) {
    auto audio = SystemAudio::connect();
    if (audio.unavailableReason()) {
        state.SkipWithError(audio.unavailableReason()->c_str());
        return;
    }
    FirstSampleProbe* probe = nullptr;
    auto output = audio.makeSpeechOutput("en_US", SpeechOutputDeviceSelection::systemDefault(),
                                         [&](std::unique_ptr<AudioOutputBackend> inner) {
                                             auto wrapped = std::make_unique<FirstSampleProbe>(
                                                 std::move(inner));
                                             probe = wrapped.get();
                                             return wrapped;
                                         });
    output->setVoiceIdentifier("gmw/en-US");
    const bool afterIdle = state.range(0) != 0;
    for (auto _ : state) {
        if (afterIdle) {
            // Let the last utterance end and the output close, outside the timing.
            while (output->isSpeaking())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(idlePause);
        } else {
            output->stopSpeaking();
        }
        if (!speakOnce(state, *output, *probe, afterIdle ? idleSpeakTimes : speakTimes))
            return;
    }
    output->stopSpeaking();
}

void BM_EspeakStdoutFirstBytes(benchmark::State& state) {
    for (auto _ : state) {
        double started = monotonicSeconds();
        ChildProcess espeak({.executable = "/usr/bin/espeak-ng",
                             .arguments = {"--stdout", "-v", "gmw/en-US", benchmarkText},
                             .extraEnvironment = {},
                             .pipeStdin = false,
                             .pipeStdout = true,
                             .pipeStderr = false});
        char byte;
        if (::read(espeak.stdoutFd(), &byte, 1) != 1) {
            state.SkipWithError("espeak-ng wrote nothing");
            return;
        }
        double at = monotonicSeconds();
        state.SetIterationTime(at - started);
        espeakTimes.push_back(at - started);
        espeak.signal(SIGKILL);
        espeak.wait();
    }
}

BENCHMARK(BM_SpeakToFirstPulseSample)
    ->ArgName("afterIdle")
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeakToFirstPulseSample)
    ->ArgName("afterIdle")
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EspeakStdoutFirstBytes)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!speakTimes.empty() && !espeakTimes.empty()) {
        double ours = median(speakTimes), reference = median(espeakTimes);
        std::printf("median speak()->first PulseAudio sample: %.1f ms\n", ours * 1000);
        std::printf("median espeak-ng --stdout first bytes:    %.1f ms\n", reference * 1000);
        std::printf("ratio: %.2fx (goal <= 1.5x)\n", ours / reference);
    }
    if (!idleSpeakTimes.empty() && !espeakTimes.empty()) {
        double ours = median(idleSpeakTimes), reference = median(espeakTimes);
        std::printf("median after idle speak()->first sample: %.1f ms\n", ours * 1000);
        std::printf("ratio after idle: %.2fx (goal <= 1.5x)\n", ours / reference);
    }
    return 0;
}
