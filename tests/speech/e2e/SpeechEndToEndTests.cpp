#include "PulseTestServer.hpp"

#include "OrvantaKit/speech/SystemAudio.hpp"
#include "OrvantaKit/speech/espeak/EspeakSynthesizer.hpp"
#include "tests/support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <iostream>
#include <numbers>

namespace orvanta {
namespace {

using testing::MonitorRecorder;
using testing::PulseTestServer;

const std::string orvanta = orvanta::test::binaryDir() + "/Orvanta/orvanta";

#define REQUIRE_SERVER(server) ASSERT_TRUE((server).isRunning()) << (server).failure()

// Speaks through `orvanta speak` while recording `sink`; returns the recording.
std::vector<float> speakAndRecord(const PulseTestServer& server, const std::string& sink,
                                  std::vector<std::string> arguments) {
    MonitorRecorder recorder(server, sink);
    arguments.insert(arguments.begin(), "speak");
    std::string error;
    int status = testing::runProgram(orvanta, arguments, server.environment(), &error);
    EXPECT_EQ(status, 0) << error;
    EXPECT_EQ(error, "");
    return recorder.finish();
}

// Waits for onSpeechFinished; false after `seconds`.
class FinishWaiter {
  public:
    explicit FinishWaiter(SpatialSpeechOutput& output) {
        output.setOnSpeechFinished([this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        });
    }
    bool wait(double seconds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return count_ > 0; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

double synthesizedSeconds(const std::string& text) {
    auto synthesizer = EspeakSynthesizer::shared();
    std::mutex mutex;
    std::condition_variable done;
    std::size_t frames = 0;
    bool ended = false;
    synthesizer->write({text, "gmw/en-US", 175, 1}, [&](SharedAudioBuffer buffer) {
        std::lock_guard lock(mutex);
        frames += buffer->frameCount;
        ended = buffer->frameCount == 0;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait_for(lock, std::chrono::seconds(20), [&] { return ended; });
    return double(frames) / 22050.0;
}

// Energy of `frequency` in `samples` (Goertzel), for telling tones apart.
double toneEnergy(const std::vector<float>& mono, double frequency, double rate) {
    double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0, before = 0;
    for (float sample : mono) {
        double current = sample + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    return previous * previous + before * before - coefficient * previous * before;
}

TEST(SpeechEndToEndTest, LeftEarSpeechLeavesTheRightChannelSilentAndCentredFeedsBoth) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    auto left = testing::measure(
        speakAndRecord(server, "orvtest_a", {"--device", "orvtest_a", "Only in the left ear."}));
    EXPECT_GT(left.leftRms, 0.01);
    EXPECT_LT(left.rightRms, 0.01 * left.leftRms);

    auto centre = testing::measure(speakAndRecord(server, "orvtest_a", {"--center", "Both ears."}));
    EXPECT_GT(centre.leftRms, 0.01);
    EXPECT_NEAR(centre.rightRms / centre.leftRms, 1.0, 0.02);
    std::cout << "left ear: L " << left.leftRms << " R " << left.rightRms << "; centred: L "
              << centre.leftRms << " R " << centre.rightRms << "\n";
}

TEST(SpeechEndToEndTest, LouderVolumesRiseWithoutClipping) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    const std::string text = "Volume check, one two three.";
    // Over the voiced part only: how much silence a recording holds varies with load.
    auto level = [&](const std::string& volume) {
        return testing::measureVoiced(
            speakAndRecord(server, "orvtest_a", {"--volume", volume, text}));
    };
    auto normal = level("100");
    auto doubled = level("200");
    auto loudest = level("250");
    EXPECT_GT(doubled.leftRms, 1.4 * normal.leftRms);
    EXPECT_GE(loudest.leftRms, doubled.leftRms * 0.98);
    for (const auto& levels : {normal, doubled, loudest})
        EXPECT_LT(levels.peak, 0.995f); // the limiter's ceiling, short of clipping
    std::cout << "RMS/peak 100%: " << normal.leftRms << "/" << normal.peak
              << "  200%: " << doubled.leftRms << "/" << doubled.peak
              << "  250%: " << loudest.leftRms << "/" << loudest.peak << "\n";
}

TEST(SpeechEndToEndTest, VoicesAndDevicesListWhatTheMenusOffer) {
    PulseTestServer server({"orvtest_a", "orvtest_b"});
    REQUIRE_SERVER(server);
    std::string output, error;
    ASSERT_EQ(testing::runProgram(orvanta, {"devices"}, server.environment(), &error, &output), 0);
    EXPECT_NE(output.find("-\tSystem Default (Orvanta_Test_orvtest_a)\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("orvtest_b\tOrvanta_Test_orvtest_b\n"), std::string::npos) << output;
    auto environment = server.environment();
    environment["LANG"] = "en_US.UTF-8";
    ASSERT_EQ(testing::runProgram(orvanta, {"voices"}, environment, &error, &output), 0);
    EXPECT_EQ(output.rfind("-\tSystem Default\n", 0), 0u) << output;
    EXPECT_NE(output.find("gmw/en-US\tEnglish (America)\ten-us\n"), std::string::npos);
}

TEST(SpeechEndToEndTest, WithTheNullOutputTheCommandSaysNothingWasHeard) {
    std::string error;
    int status = testing::runProgram(orvanta, {"speak", "Nobody hears this."},
                                     {{"ORVANTA_AUDIO", "null"}}, &error);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(error, "orvanta: No sound output: ORVANTA_AUDIO=null\n");
}

TEST(SpeechEndToEndTest, AnInterruptingRequestCutsTheFirstTextOff) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    const std::string first = "This first sentence is long enough that it would take several "
                              "seconds to read out loud, if nobody cut it off.";
    const std::string second = "Second.";
    double full = synthesizedSeconds(first) + synthesizedSeconds(second);

    MonitorRecorder recorder(server, "orvtest_a");
    auto audio = SystemAudio::connect();
    ASSERT_EQ(audio.unavailableReason(), std::nullopt);
    auto output = audio.makeSpeechOutput("en_US", SpeechOutputDeviceSelection::device("orvtest_a"));
    FinishWaiter finished(*output);
    output->speak(first, SpeechQueueing::enqueue);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    output->speak(second, SpeechQueueing::interrupt);
    ASSERT_TRUE(finished.wait(20));
    auto recording = recorder.finish();
    EXPECT_EQ(finished.count(), 1);
    double heard = testing::activeSeconds(recording);
    EXPECT_GT(heard, 0.3);
    EXPECT_LT(heard, full - 1.5) << "full " << full;
}

TEST(SpeechEndToEndTest, ANewDefaultSinkWhileSpeakingRebuildsAndSpeaksThere) {
    PulseTestServer server({"orvtest_a", "orvtest_b"});
    REQUIRE_SERVER(server);
    MonitorRecorder recorderA(server, "orvtest_a");
    MonitorRecorder recorderB(server, "orvtest_b");
    auto audio = SystemAudio::connect();
    auto output = audio.makeSpeechOutput("en_US", SpeechOutputDeviceSelection::systemDefault());
    EXPECT_EQ(output->currentOutputDevice()->uid, "orvtest_a");
    FinishWaiter finished(*output);
    output->speak("The default output changes while this sentence is being spoken.",
                  SpeechQueueing::enqueue);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(server.pactl({"set-default-sink", "orvtest_b"}));
    ASSERT_TRUE(finished.wait(30));
    EXPECT_EQ(output->currentOutputDevice()->uid, "orvtest_b");
    auto onA = testing::measure(recorderA.finish());
    auto onB = testing::measure(recorderB.finish());
    EXPECT_GT(onA.leftRms, 0.005);
    EXPECT_GT(onB.leftRms, 0.01);
    EXPECT_LT(onB.rightRms, 0.01 * onB.leftRms);
}

TEST(SpeechEndToEndTest, TheChangeEarconRisesFrom660To880Hertz) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    MonitorRecorder recorder(server, "orvtest_a");
    auto audio = SystemAudio::connect();
    auto output = audio.makeSpeechOutput("en_US", SpeechOutputDeviceSelection::systemDefault());
    output->playChangeEarcon();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto recording = recorder.finish();

    std::vector<float> left;
    for (std::size_t i = 0; i < recording.size(); i += 2)
        left.push_back(recording[i]);
    auto onset =
        std::find_if(left.begin(), left.end(), [](float s) { return std::fabs(s) > 0.01f; });
    ASSERT_NE(onset, left.end());
    std::size_t start = std::size_t(onset - left.begin());
    ASSERT_GT(left.size(), start + 5292);
    std::vector<float> firstHalf(left.begin() + long(start) + 300,
                                 left.begin() + long(start) + 2400);
    std::vector<float> secondHalf(left.begin() + long(start) + 2900,
                                  left.begin() + long(start) + 5000);
    EXPECT_GT(toneEnergy(firstHalf, 660, 44100), 20 * toneEnergy(firstHalf, 880, 44100));
    EXPECT_GT(toneEnergy(secondHalf, 880, 44100), 20 * toneEnergy(secondHalf, 660, 44100));
    EXPECT_LT(testing::measure(recording).rightRms, 1e-4);
}

} // namespace
} // namespace orvanta
