/*
 * Tests that MeetingAudioWatch, on each poll, taps the audio of the process behind the watched
 * window only while the feature is switched on, and reports speech from what that tap plays. The
 * fixture's Environment lambdas read the fixture's fields when they are called. A test therefore
 * steers the watch by changing target, enabled and the program callbacks between polls. It then
 * checks the fake backend's recorded calls, its last process ID and the log.
 */
#include "Orvanta/app/MeetingAudioWatch.hpp"
#include "tests/meeting/FakeProcessAudioTapBackend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace orvanta::app {
namespace {

using ::testing::ElementsAre;

class MeetingAudioWatchTest : public ::testing::Test {
  protected:
    MeetingAudioWatch::Environment environment() {
        MeetingAudioWatch::Environment e;
        e.watchedTarget = [this] { return target; };
        e.enabled = [this] { return enabled; };
        // Counts every lookup, so a test can show that a target is resolved once rather than on
        // each poll. Only window "100" maps to a process, 4242.
        e.processID = [this](const std::string& id) -> std::optional<std::uint32_t> {
            ++lookups;
            if (id == "100")
                return 4242;
            return std::nullopt;
        };
        e.makeBackend = [this]() -> std::shared_ptr<ProcessAudioTapBackend> { return backend; };
        e.log = [this](const std::string& line) { log.push_back(line); };
        return e;
    }
    bool speaking() { return watch.source()->latestSpeechActivity().isHumanSpeaking; }
    void playLoud() {
        // Longer than the attack in one block.
        std::vector<float> samples(48'000 * MeetingAudioWatch::attackSeconds + 960, 0.5f);
        AudioTapBuffer buffer;
        buffer.data.resize(samples.size() * sizeof(float));
        // The tap buffer holds raw bytes, so the float samples are copied in byte for byte.
        std::memcpy(buffer.data.data(), samples.data(), buffer.data.size());
        backend->play({buffer});
    }

    std::optional<CaptureTarget> target;
    bool enabled = true;
    int lookups = 0;
    std::vector<std::string> log;
    std::shared_ptr<testing::FakeProcessAudioTapBackend> backend = [] {
        auto fake = std::make_shared<testing::FakeProcessAudioTapBackend>();
        fake->format = {1, 48'000, 4, 32, 0, 0};
        return fake;
    }();
    // Declared last, so target, enabled, lookups, log and backend already exist when environment()
    // runs during its construction.
    MeetingAudioWatch watch{environment()};
};

TEST_F(MeetingAudioWatchTest, FollowsTheWatchedWindowsProcessWhileSwitchedOn) {
    watch.poll();
    EXPECT_TRUE(backend->calls().empty()); // nothing watched

    target = CaptureTarget{"100", "Meet", "Call", true};
    watch.poll();
    watch.poll();
    EXPECT_EQ(backend->lastProcessID, 4242u);
    // Two polls of the same target cost one process lookup.
    EXPECT_EQ(lookups, 1);
    playLoud();
    EXPECT_TRUE(speaking());

    enabled = false;
    // Switching off destroys the tap, and the source goes back to silence.
    watch.poll();
    EXPECT_FALSE(speaking());
    EXPECT_THAT(backend->calls(), ::testing::Contains("destroyTap"));

    enabled = true;
    watch.poll();
    playLoud();
    EXPECT_TRUE(speaking());
    target.reset();
    watch.poll();
    EXPECT_FALSE(speaking());
}

TEST_F(MeetingAudioWatchTest, AWindowWithoutAProcessIDIsLoggedOnceAndHeardAsSilence) {
    target = CaptureTarget{"200", "Old App", "Slides", true};
    watch.poll();
    watch.poll();
    // Window "200" has no process ID. The second poll adds no second log line, and no tap is made.
    EXPECT_THAT(log, ElementsAre("meetingAudio notListening reason=noProcessID window=200"));
    EXPECT_TRUE(backend->calls().empty());
    EXPECT_FALSE(speaking());
}

TEST_F(MeetingAudioWatchTest, AWindowWithoutAProcessIsSaidOnceAndTheChosenProgramIsHeardInstead) {
    MeetingAudioWatch::Environment e = environment();
    int told = 0;
    std::optional<std::string> chosen;
    std::map<std::string, std::uint32_t> running;
    std::vector<std::string> lookedUp;
    e.chosenProgram = [&] { return chosen; };
    e.processOfProgram = [&](const std::string& program) -> std::optional<std::uint32_t> {
        lookedUp.push_back(program);
        if (auto found = running.find(program); found != running.end())
            return found->second;
        return std::nullopt;
    };
    e.processUnknown = [&] { ++told; };
    // A second watch with the program fallbacks set; the fixture's own watch is unused in this
    // test.
    MeetingAudioWatch fallback(e);

    target = CaptureTarget{"200", "Shared window", "", true};
    fallback.poll();
    fallback.poll();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(backend->calls().empty());

    // The user chose the program; it is heard as soon as it runs.
    chosen = "zoom";
    // A chosen program that is not running yet is looked up but gets no tap, and the lookup is
    // repeated on the next poll.
    fallback.poll();
    EXPECT_TRUE(backend->calls().empty());
    running["zoom"] = 777;
    fallback.poll();
    EXPECT_EQ(backend->lastProcessID, 777u);
    EXPECT_EQ(lookedUp, (std::vector<std::string>{"zoom", "zoom"}));

    // Another window that names no process is not said again in this run; a window that
    // names its process is followed without asking for the program.
    target = CaptureTarget{"300", "Other", "", true};
    fallback.poll();
    target = CaptureTarget{"100", "Meet", "Call", true};
    fallback.poll();
    EXPECT_EQ(backend->lastProcessID, 4242u);
    EXPECT_EQ(told, 1);
    // Across these two polls only one more program lookup happens; window "100" is resolved
    // through processID instead.
    EXPECT_EQ(lookedUp.size(), 3u);
}

} // namespace
} // namespace orvanta::app
