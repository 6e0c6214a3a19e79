// The meeting-audio tap on a real PulseAudio server: CPU of the tap and the detector
// while the application plays speech, and the delay from speech starting and stopping
// in the played audio to the activity source's change. This program is the application:
// it plays a recording through its own playback stream and taps itself.
// bench/meeting_tap.sh makes the recording, starts a private server and runs it.
//
//   meeting_tap_bench FILE BUFFER_MS THRESHOLD ATTACK HANGOVER START END [START END ...]
// FILE: 48 kHz mono float32 samples; BUFFER_MS: the playback buffer of the application,
// which sets how often the sink hands audio on; START/END: the speech intervals in seconds.
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/meeting/ProcessAudioTap.hpp"
#include "OrvantaKit/meeting/TapSpeechActivitySource.hpp"
#include "OrvantaKit/meeting/pulse/PulseProcessAudioTapBackend.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace orvanta;
constexpr double rate = 48'000;

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Played {
    std::size_t samplesEnd; // samples written so far
    double renderedAt;      // when the last of them reaches the speaker
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 8 || argc % 2 == 1) {
        std::fprintf(stderr, "usage: %s FILE BUFFER_MS THRESHOLD ATTACK HANGOVER START END...\n",
                     argv[0]);
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(input)), {});
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float),
                reinterpret_cast<char*>(samples.data()));
    const RMSVoiceActivityDetector::Configuration configuration(std::strtof(argv[3], nullptr),
                                                                std::strtod(argv[4], nullptr),
                                                                std::strtod(argv[5], nullptr));
    const auto bufferBytes = std::uint32_t(std::strtod(argv[2], nullptr) / 1000 * rate * 4);
    std::vector<std::pair<double, double>> speech;
    for (int i = 6; i + 1 < argc; i += 2)
        speech.emplace_back(std::strtod(argv[i], nullptr), std::strtod(argv[i + 1], nullptr));

    // Play the recording in 10 ms writes, noting when each write will be heard.
    std::mutex mutex;
    std::vector<Played> played;
    bool playing = true;
    std::thread player([&] {
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, std::uint32_t(rate), 1};
        const pa_buffer_attr attributes{std::uint32_t(-1), bufferBytes, std::uint32_t(-1),
                                        std::uint32_t(-1), std::uint32_t(-1)};
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "meeting_tap_bench", PA_STREAM_PLAYBACK, nullptr,
                                          "speech", &sampleFormat, nullptr, &attributes, &error);
        if (!stream) {
            std::fprintf(stderr, "playback: %s\n", pa_strerror(error));
            std::exit(1);
        }
        for (std::size_t at = 0; at < samples.size(); at += 480) {
            const std::size_t count = std::min<std::size_t>(480, samples.size() - at);
            pa_simple_write(stream, samples.data() + at, count * sizeof(float), &error);
            const double latency = double(pa_simple_get_latency(stream, &error)) / 1e6;
            std::lock_guard lock(mutex);
            played.push_back({at + count, systemNow() + latency});
        }
        pa_simple_drain(stream, &error);
        pa_simple_free(stream);
        std::lock_guard lock(mutex);
        playing = false;
    });

    auto context = PulseContext::connect("meeting_tap_bench");
    auto backend = std::make_shared<PulseProcessAudioTapBackend>(context);
    const auto self = std::uint32_t(::getpid());
    while (backend->processDevices(self).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    TapSpeechActivitySource source(configuration, systemNow());
    std::vector<std::pair<double, bool>> changes;
    double firstCPU = -1, lastCPU = 0, firstAt = 0, lastAt = 0;
    std::size_t callbacks = 0, frames = 0;
    auto tap = ProcessAudioTap::create(
        self, AudioTapMode::observe, backend,
        [&](const std::vector<AudioTapBuffer>& buffers, const AudioTapFormat& format) {
            const double now = systemNow();
            const bool before = source.latestSpeechActivity().isHumanSpeaking;
            source.consume(buffers, format, now);
            const bool after = source.latestSpeechActivity().isHumanSpeaking;
            const double cpu = threadCPUSeconds();
            std::lock_guard lock(mutex);
            ++callbacks;
            for (const auto& buffer : buffers)
                frames += buffer.frameCount;
            if (after != before)
                changes.emplace_back(now, after);
            if (firstCPU < 0) {
                firstCPU = cpu;
                firstAt = now;
            }
            lastCPU = cpu;
            lastAt = now;
        },
        [](AudioTapEvent) {});
    tap->start();
    player.join();
    std::this_thread::sleep_for(std::chrono::duration<double>(configuration.hangover + 0.3));
    tap->stop();

    // When the sample at `seconds` into the recording was heard.
    auto heardAt = [&](double seconds) {
        const auto index = std::size_t(seconds * rate);
        auto it = std::lower_bound(played.begin(), played.end(), index,
                                   [](const Played& p, std::size_t i) { return p.samplesEnd < i; });
        if (it == played.end())
            return played.back().renderedAt;
        return it->renderedAt - double(it->samplesEnd - index) / rate;
    };
    std::printf("application playback buffer %s ms: tap + detector CPU %.3f %% of one core "
                "over %.1f s of playback\n",
                argv[2], 100.0 * (lastCPU - firstCPU) / (lastAt - firstAt), lastAt - firstAt);
    std::printf("%zu callbacks, %.1f ms of audio each on average\n", callbacks,
                1000.0 * double(frames) / double(std::max<std::size_t>(callbacks, 1)) / rate);
    std::printf("| speech interval (s) | start to speaking (ms) | stop to not speaking (ms) |\n");
    std::printf("|---|---|---|\n");
    for (const auto& [from, to] : speech) {
        const double start = heardAt(from), stop = heardAt(to);
        double on = -1, off = -1;
        for (const auto& [at, speaking] : changes) {
            if (speaking && on < 0 && at >= start - 0.05 && at < stop)
                on = at - start;
            if (!speaking && off < 0 && at >= stop)
                off = at - stop;
        }
        std::printf("| %.2f-%.2f | %.0f | %.0f |\n", from, to, on * 1000, off * 1000);
    }
    std::printf("goals: start ≤ attack + 50 ms = %.0f ms, stop ≤ hangover + 50 ms = %.0f ms\n",
                (configuration.attack + 0.05) * 1000, (configuration.hangover + 0.05) * 1000);
    return 0;
}
