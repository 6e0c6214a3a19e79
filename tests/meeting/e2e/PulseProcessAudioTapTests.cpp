// The process tap against a private PulseAudio server: a stand-in meeting application
// plays speech with pauses from a child process while another program plays music.

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/meeting/AudioTapError.hpp"
#include "OrvantaKit/meeting/MeetingAudioFollower.hpp"
#include "OrvantaKit/meeting/ProcessAudioTap.hpp"
#include "OrvantaKit/meeting/TapSpeechActivitySource.hpp"
#include "OrvantaKit/meeting/pulse/PulseProcessAudioTapBackend.hpp"
#include "tests/speech/e2e/PulseTestServer.hpp"
#include "tests/support/TestPaths.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <pulse/sample.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

namespace orvanta {
namespace {

using testing::PulseTestServer;
using testing::SoundServerKind;
using testing::TestSink;
using testing::runProgram;
using testing::TempDirectory;
using testing::waitUntil;

const std::string appScript = orvanta::test::sourceDir() + "/tests/meeting/e2e/meeting_app.sh";

// Lines of a child answering "ok" to each command on its standard input.
class MeetingApp {
  public:
    // Runs the script under /bin/sh with the server's environment added, so the child and whatever
    // it starts reach this test's private server.
    explicit MeetingApp(const PulseTestServer& server) {
        ChildProcess::Options options;
        options.executable = "/bin/sh";
        options.arguments = {appScript};
        options.extraEnvironment = server.environment();
        process_ = std::make_unique<ChildProcess>(options);
    }
    // The backend and tap take process ids as std::uint32_t, so the child's pid is converted once
    // here.
    std::uint32_t pid() const { return std::uint32_t(process_->pid()); }
    // Sends one line, then blocks reading the reply one byte at a time up to the newline. End of
    // file or a read error also ends the loop, and the partial answer then fails the assertion.
    // ASSERT_EQ in a void function returns only from command, not from the calling test.
    void command(const std::string& line) {
        process_->writeToStdin(line + "\n");
        std::string answer;
        char c;
        while (::read(process_->stdoutFd(), &c, 1) == 1 && c != '\n')
            answer += c;
        ASSERT_EQ(answer, "ok") << line;
    }
    // Closes stdin before sending SIGTERM, then waits, so the child has ended before the caller
    // goes on. AProcessThatIsGoneCannotBeTapped relies on that.
    void kill() {
        process_->closeStdin();
        process_->signal(SIGTERM);
        process_->wait();
    }

  private:
    std::unique_ptr<ChildProcess> process_;
};

class PulseTapTest : public ::testing::Test {
  public:
    // talk.wav is a.wav padded with 1 s before and 3 s after, then b.wav, then 2 s of silence.
    // music.wav is a 0.4 s pluck repeated 60 more times, at 44.1 kHz stereo. late.wav is 6 s of
    // silence followed by that music.
    static void SetUpTestSuite() {
        audio_ = new TempDirectory;
        // Speech from 1.0 s, a pause of 3 s, speech again, then 2 s of silence.
        auto speak = [](const std::string& text, const std::filesystem::path& file) {
            std::string error;
            // An ASSERT inside the lambda only leaves the lambda, so a failed espeak-ng run still
            // lets the sox step run, and that step then fails for want of its input.
            ASSERT_EQ(runProgram("/usr/bin/espeak-ng", {"-w", file.string(), text}, {}, &error), 0)
                << error;
        };
        speak("Good morning everyone, let us look at the quarterly numbers.", *audio_ / "a.wav");
        speak("Revenue grew by twelve percent.", *audio_ / "b.wav");
        std::string error;
        // The steps are joined by &&, so the first failing sox call stops the rest and its status
        // fails the assertion.
        ASSERT_EQ(runProgram("/bin/sh",
                             {"-c", "cd " + audio_->path().string() +
                                        " && sox a.wav -p pad 1 3 | sox - b.wav talk.wav pad 0 2"
                                        " && sox -n -r 44100 -c 2 music.wav synth 0.4 pluck C4 "
                                        "pluck E4 repeat 60 vol 0.5"
                                        " && sox -n -r 44100 -c 2 quiet.wav trim 0 6"
                                        " && sox quiet.wav music.wav late.wav"},
                             {}, &error),
                  0)
            << error;
    }
    // Nulled after deletion so that MovedAudioTest, which calls these two functions around each of
    // its tests, starts every time from nothing.
    static void TearDownTestSuite() {
        delete audio_;
        audio_ = nullptr;
    }
    static const TempDirectory* audio() { return audio_; }

  protected:
    // The server member is built before SetUp runs, so a server that did not start stops the test
    // here with its failure text, before any connection is tried.
    void SetUp() override {
        ASSERT_TRUE(server.isRunning()) << server.failure();
        context = PulseContext::connect("orvanta-tap-test");
        backend = std::make_shared<PulseProcessAudioTapBackend>(context);
    }

    // A second, unrelated program on the same server. Nothing talks to it, so its stdin and stdout
    // are not piped.
    std::unique_ptr<ChildProcess> playMusic() {
        ChildProcess::Options options;
        options.executable = "/usr/bin/paplay";
        options.arguments = {(*audio_ / "music.wav").string()};
        options.extraEnvironment = server.environment();
        options.pipeStdin = false;
        options.pipeStdout = false;
        return std::make_unique<ChildProcess>(options);
    }

    // Polls the backend until exactly one device is listed for the pid, or until waitUntil gives
    // up at its limit of 20. The last list is returned either way, so callers assert its size
    // themselves.
    std::vector<std::uint32_t> devicesOnceOne(std::uint32_t pid) {
        std::vector<std::uint32_t> devices;
        waitUntil(
            [&] {
                devices = backend->processDevices(pid);
                return devices.size() == 1;
            },
            20);
        return devices;
    }

    static TempDirectory* audio_;
    // One sink, named meeting, built afresh for every test.
    PulseTestServer server{{"meeting"}};
    std::shared_ptr<PulseContext> context;
    std::shared_ptr<PulseProcessAudioTapBackend> backend;
};

TempDirectory* PulseTapTest::audio_ = nullptr;

// What a tap delivered, gathered on the audio thread.
struct Heard {
    // Guards every field below. The tap callback fills them on the audio thread while the test
    // thread reads them.
    std::mutex mutex;
    // The streamID of every buffer delivered, which shows which sink inputs the tap actually
    // listened to.
    std::set<std::uint32_t> streams;
    AudioTapFormat format;
    double seconds = 0;

    // Keeps the most recent format and adds each buffer's length in seconds. For example, 441
    // frames at 22 050 Hz add 0.02 s.
    void add(const std::vector<AudioTapBuffer>& buffers, const AudioTapFormat& tapFormat) {
        std::lock_guard lock(mutex);
        format = tapFormat;
        for (const auto& buffer : buffers) {
            streams.insert(buffer.streamID);
            seconds += double(buffer.frameCount) / tapFormat.sampleRate;
        }
    }
    // A locked read, for use inside waitUntil predicates.
    double heardSeconds() {
        std::lock_guard lock(mutex);
        return seconds;
    }
};

// The music's own device must be listed before the tap starts. The set of streams heard afterwards
// then shows the tap left the music out.
TEST_F(PulseTapTest, HearsOnlyTheApplicationsChildAndFollowsItsSpeech) {
    auto music = playMusic();
    MeetingApp app(server);
    app.command("play " + (*audio_ / "talk.wav").string());
    const auto devices = devicesOnceOne(app.pid());
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_EQ(devicesOnceOne(std::uint32_t(music->pid())).size(), 1u);
    EXPECT_NE(backend->processDevices(std::uint32_t(music->pid())), devices);

    // The source is started at systemNow(), the same clock that each consume call passes in later.
    TapSpeechActivitySource source({0.01f, 0.1, 0.5}, systemNow());
    Heard heard;
    // Each delivery is both recorded in heard and fed to the speech source, all on the audio
    // thread.
    auto tap = ProcessAudioTap::create(
        app.pid(), AudioTapMode::observe, backend,
        [&](const std::vector<AudioTapBuffer>& buffers, const AudioTapFormat& format) {
            heard.add(buffers, format);
            source.consume(buffers, format, systemNow());
        },
        [](AudioTapEvent) {});
    tap->start();
    // format() is already set right after start, before the test waits for any buffer.
    EXPECT_EQ(tap->format(), (AudioTapFormat{1, 22'050, 4, 32, PA_SAMPLE_FLOAT32NE, 0}));

    // Speech, then the pause, then speech again, then silence.
    std::vector<bool> changes{false};
    // Records each change of isHumanSpeaking, starting from not speaking. The five entries are:
    // silence, the first sentence, the 3 s pause, the second sentence and the final silence.
    waitUntil(
        [&] {
            bool speaking = source.latestSpeechActivity().isHumanSpeaking;
            if (speaking != changes.back())
                changes.push_back(speaking);
            return changes.size() == 5;
        },
        30);
    EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true, false}));
    EXPECT_TRUE(source.isRunning());
    // The tap is still alive and may still call back, so the fields are read under the lock.
    std::lock_guard lock(heard.mutex);
    // Only the app's device appears, never the music's.
    EXPECT_EQ(heard.streams, std::set<std::uint32_t>{devices[0]});
    // Fragments of about 20 ms, mixed down to one channel.
    EXPECT_EQ(heard.format.channelCount, 1u);
    // talk.wav holds 6 s of padding and pause besides its two sentences, so more than 5 s of
    // frames means nearly all of it arrived.
    EXPECT_GT(heard.seconds, 5.0);
}

// Each play command starts a new child with a new sink input. The tap on the first one stops
// itself with deviceChanged, so a new tap is made for the second. Killing the app then yields
// processExited.
TEST_F(PulseTapTest, AReplacedChildAndTheProcessLeavingAreEvents) {
    MeetingApp app(server);
    app.command("play " + (*audio_ / "music.wav").string());
    const auto first = devicesOnceOne(app.pid());
    ASSERT_EQ(first.size(), 1u);

    std::vector<AudioTapEvent> events;
    Heard heard;
    // Both taps share events and heard, so the checks below reset what they need before each
    // phase.
    auto makeTap = [&] {
        return ProcessAudioTap::create(
            app.pid(), AudioTapMode::observe, backend,
            [&](const std::vector<AudioTapBuffer>& buffers, const AudioTapFormat& format) {
                heard.add(buffers, format);
            },
            [&](AudioTapEvent event) { events.push_back(event); });
    };
    auto tap = makeTap();
    tap->start();
    // Hearing 0.2 s first shows the first tap was live before the child is replaced.
    ASSERT_TRUE(waitUntil([&] { return heard.heardSeconds() > 0.2; }, 10));

    app.command("play " + (*audio_ / "music.wav").string()); // a new child, a new sink input
    ASSERT_TRUE(waitUntil(
        [&] {
            // Events are collected through checkForEvents, which is called here on the test thread
            // as part of the wait.
            tap->checkForEvents();
            return !events.empty();
        },
        20));
    EXPECT_EQ(events, std::vector<AudioTapEvent>{AudioTapEvent::deviceChanged});
    // A tap that reported deviceChanged is left stopped, and no longer follows the process.
    EXPECT_EQ(tap->state(), AudioTapState::stopped);

    const auto second = devicesOnceOne(app.pid());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    tap = makeTap();
    tap->start();
    {
        std::lock_guard lock(heard.mutex);
        heard.streams.clear();
    }
    // seconds is never reset, so the wait looks for growth of 0.2 s beyond this value.
    const double before = heard.heardSeconds();
    ASSERT_TRUE(waitUntil([&] { return heard.heardSeconds() > before + 0.2; }, 10));
    {
        std::lock_guard lock(heard.mutex);
        EXPECT_EQ(heard.streams, std::set<std::uint32_t>{second[0]});
    }

    // Cleared so that the only event expected is the one caused by the kill.
    events.clear();
    app.kill();
    ASSERT_TRUE(waitUntil(
        [&] {
            tap->checkForEvents();
            return !events.empty();
        },
        20));
    EXPECT_EQ(events, std::vector<AudioTapEvent>{AudioTapEvent::processExited});
}

// With no sink input yet, start still succeeds at the backend's idleSampleRate. The first stream
// to appear is then reported as deviceChanged.
TEST_F(PulseTapTest, AnApplicationPlayingNothingYetGetsATapThatWaitsForItsFirstStream) {
    MeetingApp app(server);
    EXPECT_TRUE(backend->processDevices(app.pid()).empty());
    std::vector<AudioTapEvent> events;
    auto tap = ProcessAudioTap::create(
        app.pid(), AudioTapMode::observe, backend,
        [](const std::vector<AudioTapBuffer>&, const AudioTapFormat&) {},
        [&](AudioTapEvent event) { events.push_back(event); });
    tap->start();
    EXPECT_EQ(tap->format()->sampleRate, PulseProcessAudioTapBackend::idleSampleRate);
    app.command("play " + (*audio_ / "music.wav").string());
    ASSERT_TRUE(waitUntil(
        [&] {
            tap->checkForEvents();
            return !events.empty();
        },
        20));
    EXPECT_EQ(events, std::vector<AudioTapEvent>{AudioTapEvent::deviceChanged});
}

TEST_F(PulseTapTest, PlayingProgramsAreListedByTheirBinaryOnce) {
    // Before any player is started, the server lists no programs.
    EXPECT_TRUE(backend->playingPrograms().empty());
    auto music = playMusic();
    MeetingApp app(server);
    app.command("play " + (*audio_ / "music.wav").string());
    std::vector<std::string> programs;
    EXPECT_TRUE(waitUntil(
        [&] {
            programs = backend->playingPrograms();
            // devicesOnceOne runs its own nested wait, so each pass of this predicate may itself
            // poll for a while.
            return devicesOnceOne(app.pid()).size() == 1 && !programs.empty();
        },
        20));
    // Both play through paplay, which is pacat under another name.
    EXPECT_EQ(programs, std::vector<std::string>{
                            std::filesystem::canonical("/usr/bin/paplay").filename().string()});
}

// A sink input's monitor carries its sound after its mute, so muting cannot be offered.
TEST_F(PulseTapTest, MutingTapsAreNotOffered) {
    // create accepts muteOnTap; the failure comes from start, with exactly this message text.
    MeetingApp app(server);
    auto tap = ProcessAudioTap::create(
        app.pid(), AudioTapMode::muteOnTap, backend,
        [](const std::vector<AudioTapBuffer>&, const AudioTapFormat&) {}, [](AudioTapEvent) {});
    try {
        tap->start();
        ADD_FAILURE() << "a muting tap started";
    } catch (const AudioTapError& error) {
        EXPECT_STREQ(error.what(), "Process tap creation failed. Core Audio status: 19.");
    }
}

TEST_F(PulseTapTest, AProcessThatIsGoneCannotBeTapped) {
    MeetingApp app(server);
    // The pid is taken before kill, which reaps the child, so the tap is asked for a process that
    // no longer exists.
    const std::uint32_t pid = app.pid();
    app.kill();
    auto tap = ProcessAudioTap::create(
        pid, AudioTapMode::observe, backend,
        [](const std::vector<AudioTapBuffer>&, const AudioTapFormat&) {}, [](AudioTapEvent) {});
    try {
        tap->start();
        ADD_FAILURE() << "a tap on a finished process started";
    } catch (const AudioTapError& error) {
        EXPECT_EQ(error.operation(), "Process tap creation");
    }
    // After a failed start the tap stays in the stopped state.
    EXPECT_EQ(tap->state(), AudioTapState::stopped);
}

// The meeting's audio moving to another output (a headset plugged in, `pactl
// move-sink-input`): PulseAudio ends a sink input's monitor recording when the sink
// input moves. What plays on the new output must still be heard, on both servers.
class MovedAudioTest : public ::testing::TestWithParam<SoundServerKind> {
  protected:
    // This fixture does not derive from PulseTapTest, so it builds and removes the shared audio
    // files itself, once for every test instance.
    void SetUp() override {
        PulseTapTest::SetUpTestSuite();
        ASSERT_TRUE(server.isRunning()) << server.failure();
    }
    void TearDown() override { PulseTapTest::TearDownTestSuite(); }

    // Two sinks, meeting and headset, on the server kind chosen by the test parameter.
    PulseTestServer server{{TestSink{"meeting"}, TestSink{"headset"}}, GetParam()};
};

TEST_P(MovedAudioTest, AudioMovedToAnotherOutputIsHeardThere) {
    MeetingApp app(server);
    // Six seconds of silence, then music: the move comes during the silence.
    app.command("play " + (*PulseTapTest::audio() / "late.wav").string());
    std::mutex logMutex;
    std::vector<std::string> log;
    // The follower feeds this source and the test only reads it, so what the follower hears can be
    // checked through one object.
    auto forwarding = std::make_shared<ForwardingSpeechActivitySource>();
    // The follower is given a factory that makes a backend on a new PulseContext each time it is
    // called. It also gets a log callback, whose lines are printed if the test fails.
    MeetingAudioFollower follower(
        forwarding, {0.01f, 0.1, 0.5},
        [] {
            return std::make_shared<PulseProcessAudioTapBackend>(
                PulseContext::connect("orvanta-move-test"));
        },
        [&](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
    follower.follow(app.pid());
    // poll drives the follower from the test thread; the wait ends once it is forwarding activity.
    ASSERT_TRUE(waitUntil(
        [&] {
            follower.poll();
            return forwarding->isRunning();
        },
        10));
    // late.wav begins with 6 s of silence, so nothing counts as speech yet.
    EXPECT_FALSE(forwarding->latestSpeechActivity().isHumanSpeaking);

    std::string sinkInputs;
    ASSERT_TRUE(server.pactl({"list", "short", "sink-inputs"}, &sinkInputs));
    // The first column of the first short listing line is a sink-input index. Only the app plays
    // on this server, so that line is its sink input.
    const std::string index = sinkInputs.substr(0, sinkInputs.find_first_of(" \t"));
    ASSERT_TRUE(server.pactl({"move-sink-input", index, "headset"})) << sinkInputs;

    // The music that follows the silence, heard through the headset sink, is expected to register
    // as activity.
    const bool heard = waitUntil(
        [&] {
            follower.poll();
            return forwarding->latestSpeechActivity().isHumanSpeaking;
        },
        20);
    // The follower may still be logging, so the log is copied under its lock.
    std::lock_guard lock(logMutex);
    std::string lines;
    for (const auto& line : log)
        lines += line + "\n";
    EXPECT_TRUE(heard) << lines;
}

// Names each instance PulseAudio or PipeWire after its server kind.
INSTANTIATE_TEST_SUITE_P(BothServers, MovedAudioTest,
                         ::testing::Values(SoundServerKind::pulseAudio, SoundServerKind::pipeWire),
                         [](const auto& info) {
                             return info.param == SoundServerKind::pulseAudio ? "PulseAudio"
                                                                              : "PipeWire";
                         });

} // namespace
} // namespace orvanta
