// Meeting-aware speech on real components: an X window (Xvfb + openbox) whose process
// plays speech through a child on a private PulseAudio server while another program
// plays music; the activity source follows that window, and the hold policy is driven
// at the watch's one-second ticks.

#include "Orvanta/app/MeetingAudioWatch.hpp"
#include "OrvantaKit/capture/x11/X11WindowSystem.hpp"
#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/meeting/SpeechActivityPolicy.hpp"
#include "OrvantaKit/meeting/pulse/PulseProcessAudioTapBackend.hpp"
#include "tests/capture/e2e/XTestSession.hpp"
#include "tests/speech/e2e/PulseTestServer.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orvanta::app {
namespace {

using testing::PulseTestServer;
using testing::TempDirectory;
using testing::TestWindow;
using testing::XTestSession;

constexpr double hangover = MeetingAudioWatch::hangoverSeconds;

class MeetingAudioEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.isRunning()) << server.failure();
        // One sentence, then silence; and a long talk with only short breaks.
        std::string error;
        const std::string folder = audio.path().string();
        ASSERT_EQ(testing::runProgram(
                      "/bin/sh",
                      {"-c", "cd " + folder +
                                 " && espeak-ng -w a.wav 'Good morning everyone, let us look at"
                                 " the quarterly numbers for the northern region.'"
                                 " && sox a.wav talk.wav pad 0.5 12"
                                 " && sox a.wav a.wav a.wav a.wav a.wav long.wav"
                                 " && sox -n -r 44100 -c 2 music.wav synth 0.4 pluck C4 pluck E4"
                                 " repeat 80 vol 0.5"},
                      {}, &error),
                  0)
            << error;
        ChildProcess::Options options;
        options.executable = "/usr/bin/paplay";
        options.arguments = {(audio / "music.wav").string()};
        options.pipeStdin = false;
        options.pipeStdout = false;
        music = std::make_unique<ChildProcess>(options);
        window = std::make_unique<TestWindow>(session, TestWindow::Options{});
        windows = std::make_shared<x11::X11WindowSystem>(session.display());

        MeetingAudioWatch::Environment environment;
        const CaptureTarget target{std::to_string(window->id()), "X11TestClient", "Call", true};
        environment.watchedTarget = [target] { return target; };
        environment.enabled = [] { return true; };
        environment.processID = [this](const std::string& id) {
            return windows->processIDOfWindow(std::uint32_t(std::stoul(id)));
        };
        environment.makeBackend = [] {
            return std::make_shared<PulseProcessAudioTapBackend>(PulseContext::connect("test"));
        };
        environment.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
        watch = std::make_unique<MeetingAudioWatch>(std::move(environment));
        watch->start();
    }

    bool speaking() { return watch->source()->latestSpeechActivity().isHumanSpeaking; }

    // Runs the policy at one-second ticks, as the watch coordinator does, until it
    // releases; notes when the source last turned silent. Returns the release time.
    double tickUntilReleased(SpeechActivityPolicy& policy, double& silentSince) {
        double next = systemNow() + 1;
        bool wasSpeaking = speaking();
        while (systemNow() < next + 20) {
            while (systemNow() < next) {
                const bool now = speaking();
                if (wasSpeaking && !now)
                    silentSince = systemNow();

                wasSpeaking = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (policy.evaluate(*watch->source()).kind ==
                SpeechActivityPolicy::Decision::Kind::speakNow)
                return systemNow();
            next += 1;
        }
        return -1;
    }

    TempDirectory audio;
    XTestSession session;
    PulseTestServer server{{"meeting"}};
    std::unique_ptr<ChildProcess> music;
    std::unique_ptr<TestWindow> window;
    std::shared_ptr<x11::X11WindowSystem> windows;
    std::mutex logMutex;
    std::vector<std::string> log;
    std::unique_ptr<MeetingAudioWatch> watch;
};

TEST_F(MeetingAudioEndToEnd, HoldsWhileTheWindowsApplicationSpeaksAndReleasesAfterThePause) {
    EXPECT_EQ(windows->processIDOfWindow(window->id()).has_value(), true);
    // The music alone is not the watched application's: nobody speaks.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(speaking());

    window->command("play " + (audio / "talk.wav").string());
    ASSERT_TRUE(testing::waitUntil([&] { return speaking(); }, 15));
    SpeechActivityPolicy policy({SpeechActivityPolicy::Mode::hold, 0.4, 12, 0.35});
    EXPECT_EQ(policy.submit("Slide two", *watch->source()).kind,
              SpeechActivityPolicy::Decision::Kind::hold);

    double silentSince = 0;
    const double released = tickUntilReleased(policy, silentSince);
    ASSERT_GT(released, 0);
    ASSERT_GT(silentSince, 0);
    // The speech stopped one hangover before the source said so; the release comes at
    // the first tick after hangover + 0.4 s of silence.
    const double speechStopped = silentSince - hangover;
    EXPECT_GE(released - speechStopped, hangover + 0.4 - 0.05);
    EXPECT_LE(released - speechStopped, hangover + 1.4 + 0.25);
}

TEST_F(MeetingAudioEndToEnd, NothingIsHeldPastTwelveSecondsAndAReplacedChildIsHeardAgain) {
    window->command("play " + (audio / "long.wav").string());
    ASSERT_TRUE(testing::waitUntil([&] { return speaking(); }, 15));
    SpeechActivityPolicy policy({SpeechActivityPolicy::Mode::hold, 0.4, 12, 0.35});
    const double submitted = systemNow();
    ASSERT_EQ(policy.submit("Slide three", *watch->source()).kind,
              SpeechActivityPolicy::Decision::Kind::hold);
    double silentSince = 0;
    const double released = tickUntilReleased(policy, silentSince);
    EXPECT_GE(released - submitted, 12.0);
    EXPECT_LE(released - submitted, 13.3);
    EXPECT_TRUE(speaking());

    // The application replaces its player mid-call: the new stream is found and heard.
    window->command("play " + (audio / "long.wav").string());
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            std::lock_guard lock(logMutex);
            return std::find_if(log.begin(), log.end(), [](const std::string& line) {
                       return line.rfind("meetingAudio deviceChanged", 0) == 0;
                   }) != log.end();
        },
        10));
    EXPECT_TRUE(testing::waitUntil([&] { return speaking(); }, 10));
}

} // namespace
} // namespace orvanta::app
