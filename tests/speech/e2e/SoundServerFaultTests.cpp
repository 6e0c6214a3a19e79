// Speech against sound servers that misbehave as real ones do: killed and started
// again, frozen, absent, surround sinks, streams moved by the user, long texts.
#include "PulseTestServer.hpp"

#include "OrvantaKit/speech/SystemAudio.hpp"
#include "tests/support/TestPaths.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace orvanta {
namespace {

using testing::MonitorRecorder;
using testing::PulseTestServer;
using testing::SoundServerKind;
using testing::TestSink;
using Clock = std::chrono::steady_clock;

// The built orvanta binary, run by SpeakCommand and by the runProgram calls below.
const std::string orvanta = orvanta::test::binaryDir() + "/Orvanta/orvanta";

// Ends the test when the server did not start, printing the reason start left in failure().
#define REQUIRE_SERVER(server) ASSERT_TRUE((server).isRunning()) << (server).failure()

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `orvanta speak` running in the background while the test acts on the server.
class SpeakCommand {
  public:
    // Runs orvanta with "speak" put before the arguments; standard error drains on a thread so the
    // child never blocks on a full pipe, and error() can be read while it runs.
    SpeakCommand(const std::map<std::string, std::string>& environment,
                 const std::vector<std::string>& arguments) {
        ChildProcess::Options options;
        options.executable = orvanta;
        options.arguments = arguments;
        options.arguments.insert(options.arguments.begin(), "speak");
        options.extraEnvironment = environment;
        options.pipeStdin = false;
        options.pipeStdout = false;
        options.pipeStderr = true;
        process_ = std::make_unique<ChildProcess>(options);
        reader_ = std::thread([this] {
            char buffer[1024];
            ssize_t count;
            while ((count = ::read(process_->stderrFd(), buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(mutex_);
                error_.append(buffer, std::size_t(count));
            }
        });
    }
    // Kills the child even if it already exited, then reaps it; the reader thread returns once its
    // pipe reaches end of file, so the join comes last.
    ~SpeakCommand() {
        process_->signal(SIGKILL);
        process_->wait();
        reader_.join();
    }
    // The exit code, or -1 when it is still running after `seconds`.
    int wait(double seconds) {
        // Polls every 50 ms, so an exit is seen up to 50 ms late; wait(0.5) polls about ten times.
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            if (auto status = process_->tryWait())
                return ChildProcess::exitCode(*status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string error() {
        std::lock_guard lock(mutex_);
        return error_;
    }
    // Resident memory now (VmRSS), in megabytes.
    double residentMegabytes() const {
        // VmRSS is given in kB: "VmRSS:   20480 kB" gives 20480 / 1024 = 20.0, with stod skipping
        // the spaces and stopping at " kB". Returns 0 when the file or the line is missing.
        std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmRSS:"))
                return std::stod(line.substr(6)) / 1024.0;
        }
        return 0;
    }

  private:
    std::unique_ptr<ChildProcess> process_;
    std::thread reader_;
    std::mutex mutex_;
    std::string error_;
};

// Long enough to be still playing 1.5 s in, and about 4 s after its stream appears, when the tests
// below act on the server.
const std::string longSentence =
    "This sentence is long enough that it takes several seconds to read out loud, so that "
    "the sound server can fail while it is being spoken and the listener still hears all "
    "of it in the end.";

std::string serverName(SoundServerKind kind) {
    return kind == SoundServerKind::pulseAudio ? "PulseAudio" : "PipeWire";
}

class ServerRestartTest : public ::testing::TestWithParam<SoundServerKind> {};

// The server is killed 1.5 s into the sentence and kept down for 1 s; the recorder is made only
// after start, so everything it hears came from the new server.
TEST_P(ServerRestartTest, SpeechResumesOnTheNewServerAndTheCommandSucceeds) {
    PulseTestServer server({"orvtest_a"}, GetParam());
    REQUIRE_SERVER(server);
    SpeakCommand speak(server.environment(), {longSentence});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(server.start()) << server.failure();
    auto returned = Clock::now();
    MonitorRecorder recorder(server, "orvtest_a");
    int status = speak.wait(60);
    auto recording = recorder.finish();
    EXPECT_EQ(status, 0) << speak.error();
    double resumed = testing::firstVoicedSecond(recording, 2);
    ASSERT_GE(resumed, 0) << "nothing was heard on the new server";
    // The recorder started after the server returned; count its start-up too.
    double sinceReturn = resumed + 0.4;
    // A window that turns voiced 2.6 s into the recording counts as 3.0 s after the return, so it
    // fails this check.
    EXPECT_LT(sinceReturn, 3.0);
    // More than 3 s of voice on the new server means the sentence was played there again, not just
    // a short remainder.
    EXPECT_GT(testing::activeSeconds(recording), 3.0) << "the sentence was not spoken again";
    std::cout << serverName(GetParam()) << ": speech resumed " << sinceReturn
              << " s after the server returned; command took " << secondsSince(returned)
              << " s more\n";
}

// The same kill without a restart: the command must give up with exit code 1 within 20 s and name
// the sound server in its error.
TEST_P(ServerRestartTest, AServerThatStaysAwayEndsTheSpeechWithTheReason) {
    PulseTestServer server({"orvtest_a"}, GetParam());
    REQUIRE_SERVER(server);
    SpeakCommand speak(server.environment(), {longSentence});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.kill();
    auto killed = Clock::now();
    int status = speak.wait(40);
    EXPECT_EQ(status, 1) << speak.error();
    EXPECT_LT(secondsSince(killed), 20.0);
    EXPECT_NE(speak.error().find("sound server"), std::string::npos) << speak.error();
}

INSTANTIATE_TEST_SUITE_P(BothServers, ServerRestartTest,
                         ::testing::Values(SoundServerKind::pulseAudio, SoundServerKind::pipeWire),
                         [](const auto& info) { return serverName(info.param); });

// Six channels whose map fixes the indices used below: 0 front-left, 1 front-right, 2 rear-left, 3
// rear-right, 4 front-center, 5 lfe.
const TestSink surround{"orvtest_51", 6,
                        "front-left,front-right,rear-left,rear-right,front-center,lfe"};

class SurroundTest : public ::testing::TestWithParam<SoundServerKind> {};

TEST_P(SurroundTest, LeftEarSpeechStaysOnTheLeftSideAndCentredSpeechOnTheFrontPair) {
    PulseTestServer server(std::vector<TestSink>{surround}, GetParam());
    REQUIRE_SERVER(server);
    struct Case {
        std::vector<std::string> options;
        std::vector<bool> voiced; // FL FR RL RR FC LFE
    };
    // Without options, speech is expected on both left channels, front and rear; with --center, on
    // the front pair only; every other channel must stay below 1e-4.
    for (const Case& test : {Case{{}, {true, false, true, false, false, false}},
                             Case{{"--center"}, {true, true, false, false, false, false}}}) {
        // A new recorder per case, on the sink's own channel map, so each recording holds one
        // utterance and its channel indices match voiced.
        MonitorRecorder recorder(server, surround);
        auto arguments = test.options;
        arguments.insert(arguments.begin(), "speak");
        arguments.push_back("Surround check.");
        std::string error;
        EXPECT_EQ(testing::runProgram(orvanta, arguments, server.environment(), &error), 0)
            << error;
        auto levels = testing::channelRms(recorder.finish(), 6);
        std::ostringstream shown;
        for (double level : levels)
            shown << level << " ";
        std::cout << serverName(GetParam()) << (test.options.empty() ? " left: " : " centred: ")
                  << shown.str() << "\n";
        for (std::size_t channel = 0; channel < 6; ++channel) {
            if (test.voiced[channel])
                EXPECT_GT(levels[channel], 0.01) << "channel " << channel << ": " << shown.str();
            else
                EXPECT_LT(levels[channel], 1e-4) << "channel " << channel << ": " << shown.str();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothServers, SurroundTest,
                         ::testing::Values(SoundServerKind::pulseAudio, SoundServerKind::pipeWire),
                         [](const auto& info) { return serverName(info.param); });

TEST(SoundServerFaultTest, BlankTextEndsTheCommandAtOnce) {
    // Blank text in three forms, including a no-break space alone and one mixed with newline and
    // tab: each must give exit code 2 and "nothing to speak", with no test server started.
    for (const std::string text : {"   ", "\u00a0", " \n\t\u00a0 "}) {
        auto started = Clock::now();
        std::string error;
        int status =
            testing::runProgram(orvanta, {"speak", text}, {{"ORVANTA_AUDIO", "null"}}, &error);
        EXPECT_EQ(status, 2) << error;
        EXPECT_NE(error.find("nothing to speak"), std::string::npos) << error;
        EXPECT_LT(secondsSince(started), 10.0);
    }
}

TEST(SoundServerFaultTest, WithoutAServerTheCommandsFailWithTheReason) {
    // A socket path that cannot exist, made distinct with this process's id; speak and devices
    // must both exit 1 naming the missing server.
    std::map<std::string, std::string> environment = {
        {"PULSE_SERVER", "unix:/nonexistent/orvanta-test-" + std::to_string(::getpid())}};
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"speak", "Nobody hears this."},
          std::vector<std::string>{"devices"}}) {
        std::string error;
        EXPECT_EQ(testing::runProgram(orvanta, arguments, environment, &error), 1) << arguments[0];
        EXPECT_NE(error.find("No sound output: no PulseAudio server"), std::string::npos) << error;
    }
}

TEST(SoundServerFaultTest, AFrozenServerTimesOutWithAClearReason) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    // Frozen before either command runs, so its socket is still there but nothing replies; each
    // command must fail within 15 s saying the server did not answer.
    server.freeze();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"speak", "Nobody hears this."},
          std::vector<std::string>{"devices"}}) {
        auto started = Clock::now();
        std::string error;
        EXPECT_EQ(testing::runProgram(orvanta, arguments, server.environment(), &error), 1)
            << arguments[0];
        EXPECT_LT(secondsSince(started), 15.0) << arguments[0];
        EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
    }
    server.thaw();
}

// The index of the one sink-input of the server, or empty.
std::string soleStreamIndex(const PulseTestServer& server) {
    std::string inputs;
    server.pactl({"list", "short", "sink-inputs"}, &inputs);
    if (std::count(inputs.begin(), inputs.end(), '\n') != 1)
        return "";
    return inputs.substr(0, inputs.find('\t'));
}

// A server frozen while it plays our stream: noticed because it stops asking for audio,
// then handled as a lost server (spoken again once it answers, or given up after 10 s).
TEST(SoundServerFaultTest, AServerFrozenWhileSpeakingIsNoticedAndSpeechResumesWhenItThaws) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    SpeakCommand speak(server.environment(), {longSentence});
    // Frozen about half-way through, so that what was left differs from the whole.
    testing::waitUntil([&] { return !soleStreamIndex(server).empty(); }, 20, 0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    server.freeze();
    // Frozen for 4 s, within the 10 s after which the speech would be given up, so the command is
    // expected to resume and exit 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    server.thaw();
    auto thawed = Clock::now();
    MonitorRecorder recorder(server, "orvtest_a");
    int status = speak.wait(60);
    auto recording = recorder.finish();
    EXPECT_EQ(status, 0) << speak.error();
    double resumed = testing::firstVoicedSecond(recording, 2);
    ASSERT_GE(resumed, 0) << "nothing was heard after the server thawed";
    EXPECT_LT(resumed, 3.0);
    // The whole sentence again (8.4 s voiced), not only the rest of what was left in the
    // frozen stream (about 6 s measured without the stall detection).
    double heard = testing::activeSeconds(recording);
    EXPECT_GT(heard, 7.3) << "the sentence was not spoken again from its start";
    std::cout << "speech resumed within " << resumed + 0.4 << " s of the thaw, " << heard
              << " s heard; command took " << secondsSince(thawed) << " s more\n";
}

// Left frozen: the command must end with exit code 1 within 25 s and name the sound server; took
// is measured before the thaw, so the thaw cannot shorten it.
TEST(SoundServerFaultTest, AServerThatStaysFrozenWhileSpeakingEndsTheSpeechWithTheReason) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    SpeakCommand speak(server.environment(), {longSentence});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.freeze();
    auto frozen = Clock::now();
    int status = speak.wait(40);
    double took = secondsSince(frozen);
    server.thaw();
    EXPECT_EQ(status, 1) << speak.error();
    EXPECT_LT(took, 25.0);
    EXPECT_NE(speak.error().find("sound server"), std::string::npos) << speak.error();
    std::cout << "a frozen server ended the speech after " << took << " s\n";
}

// The recorder starts before speaking so it covers the whole sentence; adding and removing an
// unrelated null sink must leave the sink-input index unchanged, since a rebuilt stream would
// appear under a new index.
TEST(SoundServerFaultTest, AnUnrelatedSinkComingAndGoingLeavesTheStreamAlone) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    MonitorRecorder recorder(server, "orvtest_a");
    SpeakCommand speak(server.environment(), {longSentence});
    std::string before;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // Polls every 100 ms for up to 10 s until exactly one stream is listed.
    while (Clock::now() < deadline && before.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        before = soleStreamIndex(server);
    }
    ASSERT_FALSE(before.empty());
    std::string module;
    ASSERT_TRUE(
        server.pactl({"load-module", "module-null-sink", "sink_name=orvtest_other"}, &module));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(soleStreamIndex(server), before) << "a new sink rebuilt the stream";
    // load-module printed the new module's index on its first line, which is what unload-module
    // takes.
    ASSERT_TRUE(server.pactl({"unload-module", module.substr(0, module.find('\n'))}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(soleStreamIndex(server), before) << "a removed sink rebuilt the stream";
    EXPECT_EQ(speak.wait(60), 0) << speak.error();
    // Spoken once through: a rebuild would have started the sentence again.
    double heard = testing::activeSeconds(recorder.finish());
    std::cout << "heard " << heard << " s with a sink added and removed meanwhile\n";
    EXPECT_GT(heard, 3.0);
}

TEST(SoundServerFaultTest, AStreamTheUserMovedStaysWhereTheUserPutIt) {
    // Both sinks are recorded; the command is pinned to orvtest_a, and its stream is moved to
    // orvtest_b about 1 s after it appears.
    PulseTestServer server({"orvtest_a", "orvtest_b"});
    REQUIRE_SERVER(server);
    MonitorRecorder onA(server, "orvtest_a");
    MonitorRecorder onB(server, "orvtest_b");
    SpeakCommand speak(server.environment(), {"--device", "orvtest_a", longSentence});
    std::string inputs;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && inputs.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.pactl({"list", "short", "sink-inputs"}, &inputs);
    }
    ASSERT_FALSE(inputs.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The only sink-input is ours, so the text before the first tab is its index.
    std::string index = inputs.substr(0, inputs.find('\t'));
    ASSERT_TRUE(server.pactl({"move-sink-input", index, "orvtest_b"}));
    EXPECT_EQ(speak.wait(60), 0) << speak.error();
    double heardOnA = testing::activeSeconds(onA.finish());
    double heardOnB = testing::activeSeconds(onB.finish());
    std::cout << "heard on the first sink " << heardOnA << " s, on the one moved to " << heardOnB
              << " s\n";
    // Under 2.5 s on orvtest_a leaves room for the second or so played before the move; more than
    // 3 s on orvtest_b shows the stream stayed where it was moved.
    EXPECT_LT(heardOnA, 2.5) << "the stream was taken back to the first sink";
    EXPECT_GT(heardOnB, 3.0);
}

TEST(SoundServerFaultTest, AnIdleOutputLetsTheSinkSleepAndWakesForTheNextUtterance) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    auto audio = SystemAudio::connect();
    auto output = audio.makeSpeechOutput("en_US", SpeechOutputDeviceSelection::systemDefault());
    // A desktop's server lets an idle sink sleep; here after one second.
    ASSERT_TRUE(server.pactl({"load-module", "module-suspend-on-idle", "timeout=1"}));
    // SUSPENDED is looked for first, then RUNNING, and anything else counts as idle; the server
    // has one sink, so the first match is its state.
    auto sinkState = [&] {
        std::string sinks;
        server.pactl({"list", "short", "sinks"}, &sinks);
        return sinks.find("SUSPENDED") != std::string::npos ? "suspended"
               : sinks.find("RUNNING") != std::string::npos ? "running"
                                                            : "idle";
    };
    auto speakAndWait = [&](const std::string& text) {
        output->speak(text, SpeechQueueing::enqueue);
        testing::waitUntil([&] { return !output->isSpeaking(); }, 20, 0.02);
    };
    speakAndWait("First.");
    // Right after the first utterance the sink must still be running; 6 s later, well past the 1 s
    // timeout, it must be suspended, which happens only once the output no longer holds a running
    // stream.
    EXPECT_EQ(sinkState(), std::string("running")) << "the stream stays for a moment";
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_EQ(sinkState(), std::string("suspended")) << "an idle stream keeps the sink awake";

    MonitorRecorder recorder(server, "orvtest_a");
    // The second utterance must wake the sink: over 0.2 s of voice recorded, and no error left on
    // the output.
    speakAndWait("Second.");
    EXPECT_GT(testing::activeSeconds(recorder.finish()), 0.2);
    EXPECT_EQ(output->lastError(), std::nullopt);
}

TEST(SoundServerFaultTest, AHundredKilobyteTextStaysSmallInMemory) {
    PulseTestServer server({"orvtest_a"});
    REQUIRE_SERVER(server);
    std::vector<std::string> words;
    std::size_t size = 0;
    // Adds numbered sentences, counting one separator each, until the total reaches 100 KiB
    // (102400 bytes); each sentence becomes its own argument.
    for (int i = 0; size < 100 * 1024; ++i) {
        words.push_back("Sentence " + std::to_string(i) +
                        " of a long text read to check the memory it needs.");
        size += words.back().size() + 1;
    }
    SpeakCommand speak(server.environment(), words);
    double largest = 0;
    auto started = Clock::now();
    // Samples the resident size about every 0.5 s for up to 30 s, stopping as soon as the command
    // exits; a positive maximum shows /proc was read at all.
    while (secondsSince(started) < 30 && speak.wait(0.5) == -1)
        largest = std::max(largest, speak.residentMegabytes());
    std::cout << "largest resident size while speaking 100 KB: " << largest << " MB\n";
    EXPECT_GT(largest, 0);
    EXPECT_LT(largest, 60.0);
}

} // namespace
} // namespace orvanta
