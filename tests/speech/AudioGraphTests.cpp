/*
 * Tests the audio pieces directly: MixingAudioEngine pulled by hand through render, PeakLimiter,
 * the earcon generators, and NullAudioOutput's own pulling. ManualBackend stands in for a sound
 * output with a fixed format, whose device check accepts only device 7 and whose start ignores the
 * render callback. Graph wraps an engine with its gain stage in that format and pulls frames in
 * 441-frame blocks. Signals come from `sine` and are measured per channel with `rms`, so pan,
 * resampling and limiting are judged by level, peak and zero crossings, not by exact samples.
 */
#include "OrvantaKit/speech/Earcons.hpp"
#include "OrvantaKit/speech/MixingAudioEngine.hpp"
#include "OrvantaKit/speech/NullAudioOutput.hpp"
#include "OrvantaKit/speech/PeakLimiter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace orvanta {
namespace {

// A backend whose output the test pulls by hand through MixingAudioEngine::render.
class ManualBackend : public AudioOutputBackend {
  public:
    explicit ManualBackend(AudioFormat format) : format_(format) {}
    AudioFormat deviceFormat(std::optional<std::uint32_t>) override { return format_; }
    // Returns 0 for device 7 and -5 for any other, which setCurrentDevice passes back in the
    // device test.
    int checkDevice(std::uint32_t deviceID) override { return deviceID == 7 ? 0 : -5; }
    // Nothing is started and the callback is dropped, so audio moves only when a test calls
    // `engine.render`.
    void start(std::optional<std::uint32_t>, const AudioFormat&, RenderCallback) override {}
    void stop() override {}
    std::optional<std::string> unavailableReason() const override { return std::nullopt; }
    void setConfigurationChangeHandler(std::function<void()>) override {}

  private:
    AudioFormat format_;
};

// Builds a mono buffer where sample i is amplitude × sin(2π × frequency × i / sampleRate). For
// example, 440 Hz at 22050 Hz over 22050 frames is one second of tone.
SharedAudioBuffer sine(double frequency, double sampleRate, std::size_t frames, float amplitude) {
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat::standard(sampleRate, 1), frames);
    for (std::size_t i = 0; i < frames; ++i)
        buffer->samples[i] =
            amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate));
    return buffer;
}

// Root mean square of one channel of interleaved samples, taken over size / channels frames. A
// sine of amplitude 0.5 gives about 0.354.
double rms(const std::vector<float>& interleaved, std::size_t channel, std::size_t channels) {
    double sum = 0;
    std::size_t count = interleaved.size() / channels;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(interleaved[i * channels + channel]) * interleaved[i * channels + channel];
    return std::sqrt(sum / double(count));
}

struct Graph {
    explicit Graph(double rate = 44100, std::uint32_t channels = 2)
        : format{.sampleRate = rate,
                 .channelCount = channels,
                 .commonFormat = AudioFormat::float32FormatCode,
                 .isInterleaved = true,
                 .speakers = {}},
          engine(std::make_unique<ManualBackend>(format)) {
        // The gain stage has to be connected before start; an engine without one throws
        // AudioEngineError, as the device test shows.
        engine.connectGainStage(format);
        engine.start();
    }
    std::vector<float> render(std::size_t frames) {
        std::vector<float> out(frames * format.channelCount);
        // Small blocks, as a sound server asks for them.
        for (std::size_t done = 0; done < frames; done += 441) {
            std::size_t block = std::min<std::size_t>(441, frames - done);
            // The offset is done × channelCount because the output is interleaved.
            engine.render(out.data() + done * format.channelCount, block);
        }
        return out;
    }
    // Declared before `engine`, so it is already initialized when the constructor passes it to
    // ManualBackend.
    AudioFormat format;
    MixingAudioEngine engine;
};

// Counts what the engine asks of its output while it goes idle and wakes again.
class PausingBackend : public ManualBackend {
  public:
    // Records into a vector the caller owns, so that vector has to outlive the backend; in the
    // test it is declared before the engine and destroyed after it.
    PausingBackend(bool canResume, std::vector<std::string>& calls)
        : ManualBackend(AudioFormat::standard(48000, 2)), canResume_(canResume), calls_(calls) {}
    void start(std::optional<std::uint32_t>, const AudioFormat&, RenderCallback) override {
        calls_.push_back("start");
    }
    void stop() override { calls_.push_back("stop"); }
    void pause() override { calls_.push_back("pause"); }
    bool resume() override {
        calls_.push_back("resume");
        // What the engine does next depends on this result: with false, a start call follows the
        // resume, as the second expected sequence shows.
        return canResume_;
    }

  private:
    bool canResume_;
    std::vector<std::string>& calls_;
};

TEST(MixingAudioEngineTest, APausedOutputResumesAndOneThatCannotIsStartedAnew) {
    struct Case {
        bool canResume;
        std::vector<std::string> calls;
    };
    // A second pause adds no call. After a successful resume, starting again costs one resume. A
    // failed resume is followed by a fresh start.
    for (const Case& test : {Case{true, {"start", "pause", "resume", "stop"}},
                             Case{false, {"start", "pause", "resume", "start", "stop"}}}) {
        std::vector<std::string> calls;
        MixingAudioEngine engine(std::make_unique<PausingBackend>(test.canResume, calls));
        engine.connectGainStage(AudioFormat::standard(48000, 2));
        engine.start();
        engine.pause();
        engine.pause(); // already paused: nothing more
        EXPECT_FALSE(engine.isRunning());
        engine.start();
        EXPECT_TRUE(engine.isRunning());
        engine.stop();
        engine.start(); // after a stop the output is always started anew
        // The last call is left out of the comparison and checked separately, because a start
        // after stop is "start" in both cases.
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.end() - 1), test.calls)
            << test.canResume;
        EXPECT_EQ(calls.back(), "start");
    }
}

TEST(MixingAudioEngineTest, LeftPanSilencesTheRightChannelAndCentreFeedsBoth) {
    for (float pan : {-1.0f, 0.0f}) {
        Graph graph;
        graph.engine.connectPlayer(AudioPlayer::speech, AudioFormat::standard(22050, 1));
        graph.engine.setPlayerPan(AudioPlayer::speech, pan);
        graph.engine.schedule(AudioPlayer::speech, sine(440, 22050, 22050, 0.5f), {});
        graph.engine.play(AudioPlayer::speech);
        auto out = graph.render(22050);
        double left = rms(out, 0, 2);
        double right = rms(out, 1, 2);
        // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354. Left reaches that level at both
        // pans, so a centre pan feeds each side at full level, with no 3 dB drop.
        EXPECT_NEAR(left, 0.5 / std::sqrt(2.0), 0.02) << pan;
        if (pan < 0)
            EXPECT_EQ(right, 0.0);
        else
            EXPECT_NEAR(right, left, 1e-6);
    }
}

TEST(MixingAudioEngineTest, ResamplingKeepsTheToneAndCompletionsFollowPlayback) {
    Graph graph(48000);
    graph.engine.connectPlayer(AudioPlayer::speech, AudioFormat::standard(22050, 1));
    int completed = 0;
    graph.engine.schedule(AudioPlayer::speech, sine(1000, 22050, 2205, 0.5f), [&] { ++completed; });
    graph.engine.schedule(AudioPlayer::speech, sine(1000, 22050, 2205, 0.5f), [&] { ++completed; });
    graph.engine.play(AudioPlayer::speech);
    // 2205 frames at 22.05 kHz are 100 ms, which is 4800 frames at 48 kHz. The first completion
    // may still be pending here because of the resampler's delay, hence at most one.
    auto first = graph.render(4800); // 100 ms of output = the first buffer
    EXPECT_LE(completed, 1);
    auto rest = graph.render(9600);
    // The second 200 ms is more than enough for both 100 ms buffers, so both completions have
    // fired.
    EXPECT_EQ(completed, 2);

    // Count rising zero crossings in the steady middle of the first 100 ms: 1 kHz.
    int crossings = 0;
    // Frames 1200 to 3600 are 2400 frames, or 50 ms at 48 kHz, away from both ends of the buffer.
    // A 1 kHz tone crosses zero upward 50 times in that span, read on the left channel.
    for (std::size_t i = 1200; i < 3600; ++i) {
        if (first[(i - 1) * 2] < 0 && first[i * 2] >= 0)
            ++crossings;
    }
    EXPECT_NEAR(crossings, 50, 1);
}

TEST(MixingAudioEngineTest, StoppingAPlayerCompletesWhatItDropped) {
    Graph graph;
    graph.engine.connectPlayer(AudioPlayer::earcon, AudioFormat::standard(44100, 1));
    int completed = 0;
    graph.engine.schedule(AudioPlayer::earcon, sine(440, 44100, 44100, 0.5f), [&] { ++completed; });
    graph.engine.play(AudioPlayer::earcon);
    graph.render(441);
    graph.engine.stopPlayer(AudioPlayer::earcon);
    // stopPlayer fires the completion of the dropped, mostly unplayed buffer before it returns.
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(graph.engine.isPlaying(AudioPlayer::earcon));
    auto silent = graph.render(441);
    // After the stop, the next block is pure silence.
    EXPECT_EQ(rms(silent, 0, 2), 0.0);
}

TEST(MixingAudioEngineTest, GainAboveFullScaleIsLimitedWithinOne) {
    Graph graph;
    graph.engine.connectPlayer(AudioPlayer::speech, AudioFormat::standard(44100, 1));
    // 20·log10(2.5) ≈ 7.96 dB, a gain of 2.5, so the full-scale sine would peak at 2.5 without the
    // limiter.
    graph.engine.setGlobalGainDecibels(20 * std::log10(2.5f));
    graph.engine.setLimiterBypassed(false);
    graph.engine.schedule(AudioPlayer::speech, sine(300, 44100, 44100, 1.0f), {});
    graph.engine.play(AudioPlayer::speech);
    auto out = graph.render(44100);
    float peak = 0;
    for (float sample : out)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.95f); // limited, not just scaled down
    EXPECT_GT(rms(out, 0, 2),
              0.5 * 0.99 * 1.0); // louder than the unboosted sine's 0.707 RMS x ~0.7
}

TEST(MixingAudioEngineTest, DevicesAreCheckedBeforeTheyAreUsed) {
    Graph graph;
    // setCurrentDevice returns the backend's check result: -5 for device 3 and 0 for device 7.
    EXPECT_EQ(graph.engine.setCurrentDevice(3), -5);
    EXPECT_EQ(graph.engine.setCurrentDevice(7), 0);
    MixingAudioEngine unconnected(std::make_unique<ManualBackend>(graph.format));
    EXPECT_THROW(unconnected.start(), AudioEngineError);
}

TEST(PeakLimiterTest, KeepsLoudNoiseUnderTheCeilingAndPassesQuietAudioWhenBypassed) {
    // A fixed seed makes the noise the same on every run. Values up to ±4 are four times over full
    // scale.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
    PeakLimiter limiter(48000, 2);
    limiter.setBypassed(false);
    std::vector<float> samples(48000 * 2);
    for (auto& sample : samples)
        sample = noise(random);
    limiter.process(samples.data(), 48000);
    for (float sample : samples)
        ASSERT_LE(std::fabs(sample), 0.99f);

    // Never given setBypassed, so the test holds that a new limiter starts bypassed and leaves
    // even 3.0 untouched.
    PeakLimiter bypassed(48000, 1);
    std::vector<float> loud{3.0f, -2.0f, 0.5f};
    bypassed.process(loud.data(), loud.size());
    EXPECT_EQ(loud, (std::vector<float>{3.0f, -2.0f, 0.5f}));
}

TEST(EarconTest, BuffersHaveTheirLengthsRampsTonesAndAmplitudes) {
    auto format = AudioFormat::standard(44100, 1);
    auto change = earcons::makeChangeEarconBuffer(format);
    auto acknowledgment = earcons::makeAcknowledgmentBuffer(format);
    ASSERT_TRUE(change && acknowledgment);
    // At 44.1 kHz, 5292 frames are 120 ms and 3528 frames are 80 ms.
    EXPECT_EQ(change->frameCount, 5292u);
    EXPECT_EQ(acknowledgment->frameCount, 3528u);
    // The first and last samples are zero because the ramps start and end at zero.
    EXPECT_EQ(change->samples[0], 0.0f);
    EXPECT_EQ(change->samples[5291], 0.0f);

    // Sample i follows sin(2 pi f i / R) x envelope x amplitude; the ramp is 221 frames.
    auto expected = [](double f, std::size_t i, double envelope, double amplitude) {
        return float(std::sin(2 * std::numbers::pi * f * double(i) / 44100) * envelope * amplitude);
    };
    // The change earcon plays 660 Hz, then 880 Hz from frame 2646, half of 5292, at amplitude
    // 0.35. Frame 100 is inside the 221-frame ramp-in, so its envelope is 100/221.
    EXPECT_FLOAT_EQ(change->samples[100], expected(660, 100, 100.0 / 221, 0.35));
    EXPECT_FLOAT_EQ(change->samples[1000], expected(660, 1000, 1, 0.35));
    EXPECT_FLOAT_EQ(change->samples[2646], expected(880, 2646, 1, 0.35));
    // Frame 5200 is 91 frames before the last frame, 5291, so the ramp-out envelope is 91/221.
    EXPECT_FLOAT_EQ(change->samples[5200], expected(880, 5200, 91.0 / 221, 0.35));
    EXPECT_FLOAT_EQ(acknowledgment->samples[2000], expected(523.25, 2000, 1, 0.18));
    // The acknowledgment plays 523.25 Hz at amplitude 0.18 with a 176-frame ramp. Frame 3400 is
    // 127 frames before the last frame, 3527, so its envelope is 127/176.
    EXPECT_FLOAT_EQ(acknowledgment->samples[3400], expected(523.25, 3400, 127.0 / 176, 0.18));
    // At 4 Hz the generator returns nullptr instead of a buffer.
    EXPECT_EQ(earcons::makeChangeEarconBuffer(AudioFormat::standard(4, 1)), nullptr);
}

TEST(NullAudioOutputTest, PullsAudioUntilStoppedAndSaysWhyThereIsNoSound) {
    NullAudioOutput output("No sound output: test");
    EXPECT_EQ(output.unavailableReason(), "No sound output: test");
    AudioFormat format = output.deviceFormat(std::nullopt);
    EXPECT_TRUE(format.isValid());
    std::mutex mutex;
    std::condition_variable pulled;
    std::size_t frames = 0;
    // The mutex and condition variable are needed because this callback runs while the test thread
    // is blocked in wait_for.
    output.start(std::nullopt, format, [&](float*, std::size_t count) {
        std::lock_guard lock(mutex);
        frames += count;
        pulled.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // Waits up to 10 s for the first pull, so a slow start does not fail the test.
        ASSERT_TRUE(pulled.wait_for(lock, std::chrono::seconds(10), [&] { return frames > 0; }));
    }
    output.stop();
    std::size_t atStop = 0;
    {
        std::lock_guard lock(mutex);
        atStop = frames;
    }
    // After stop, 30 ms pass with the frame count unchanged, which shows no pull happened after
    // stop returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard lock(mutex);
    EXPECT_EQ(frames, atStop);
}

} // namespace
} // namespace orvanta
