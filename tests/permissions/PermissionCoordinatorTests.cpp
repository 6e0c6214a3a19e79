/*
 * Tests drive the screen-recording permission coordinator entirely through fakes: a presenter that
 * counts settings activations and restart prompts, a probe that starts answering yes from a chosen
 * call onward, a fake clock that every sleep advances, and a recorder that collects requests,
 * launches, terminations and the coordinator's state callbacks. Each test sets the fixture's
 * fields, builds a coordinator with make(), calls beginFlowIfNeeded, and then waits on events that
 * the coordinator's background work records. Each event carries the fake time at which it
 * happened, so timing claims such as the 300 s stop or the advice after 15 s are checked exactly
 * rather than approximately.
 */
#include "Orvanta/permissions/ScreenRecordingPermissionCoordinator.hpp"
#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace orvanta::permissions {
namespace {

using orvanta::testing::FakeClock;
using orvanta::testing::waitUntil;

const std::string advice =
    "If Orvanta already shows as enabled in the list, turn it off and on again.";
// The spoken text expected once permission turns up granted, before the restart prompt is shown.
const std::string grantedText = "Screen Recording permission is granted, so restart Orvanta now or "
                                "choose Not Now and reopen it later.";
// Spoken once, after the restart prompt has been declined.
const std::string notNowText =
    "Screen descriptions will not work until you quit and reopen Orvanta.";

// Stands in for the settings window and the restart dialog, recording when settings were brought
// forward and answering the prompt with the value of restart.
class FakePresenter : public ScreenRecordingPermissionPresenting {
  public:
    explicit FakePresenter(const FakeClock& clock) : clock_(clock) {}
    std::atomic<int> activations{0};
    std::atomic<int> prompts{0};
    bool restart = false;
    void activateSystemSettings() override {
        // The mutex guards activationTimes, because activations come from the poll loop and from
        // the separate re-activation thread while the test reads them.
        std::lock_guard lock(mutex);
        activationTimes.push_back(clock_.now());
        ++activations;
    }
    std::mutex mutex;
    std::vector<double> activationTimes;
    bool presentRestartPrompt() override {
        ++prompts;
        return restart;
    }

  private:
    // The fixture declares clock before presenter, so the clock outlives this reference.
    const FakeClock& clock_;
};

// Records the flow's events with the fake time at which they happened.
struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<std::string, double>> events;
    void add(std::string event, double at) {
        std::lock_guard lock(mutex);
        events.emplace_back(std::move(event), at);
    }
    // Copies the names under the lock, so callers can read them while coordinator threads keep
    // appending.
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& e : events)
            out.push_back(e.first);
        return out;
    }
    bool has(const std::string& name) {
        auto all = names();
        return std::find(all.begin(), all.end(), name) != all.end();
    }
};

struct CoordinatorTest : ::testing::Test {
    // Starts at 1000, so a recorded time of 1300 means 300 s after the flow began.
    FakeClock clock{1000};
    std::shared_ptr<RecordingSpeechOutput> speech = std::make_shared<RecordingSpeechOutput>();
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>(clock);
    Recorder recorder;
    std::atomic<int> probes{0};
    std::atomic<int> grantAtProbe{-1}; // the probe that first answers true; -1 = never
    std::vector<std::string> openedURLs;
    std::optional<ScreenRecordingPermissionRelaunchCommand> relaunchCommand =
        ScreenRecordingPermissionRelaunchCommand{"/opt/orvanta/bin/orvanta", {"--verbose"}};
    std::function<void(const ScreenRecordingPermissionRelaunchCommand&)> launch;
    bool realSleep = false;

    std::unique_ptr<ScreenRecordingPermissionCoordinator> make() {
        ScreenRecordingPermissionCoordinator::Environment e;
        e.speechOutput = speech;
        e.presenter = presenter;
        e.probe = ScreenRecordingProbe{5,
                                       [this] {
                                           // n is the 0-based index of this call, because the
                                           // post-increment returns the old count; with
                                           // grantAtProbe = 3, calls 0, 1 and 2 answer no and call
                                           // 3 answers yes.
                                           int n = probes++;
                                           return grantAtProbe >= 0 && n >= grantAtProbe;
                                       },
                                       {}};
        // Always refuses, so granting can come only from the probe; its "request" event is
        // therefore always the first one recorded.
        e.requestAccess = [this] {
            recorder.add("request", clock.now());
            return false;
        };
        e.settingsURL = "settings://screen-capture";
        e.openURL = [this](const std::string& url) {
            openedURLs.push_back(url);
            return true;
        };
        e.now = clock.function();
        // Reads the fixture's field at call time, so resetting relaunchCommand changes what later
        // coordinators receive.
        e.relaunchCommand = [this] { return relaunchCommand; };
        // Records the launch first; then the optional launch hook may throw to simulate a failed
        // relaunch.
        e.launchRelaunchCommand = [this](const ScreenRecordingPermissionRelaunchCommand& c) {
            recorder.add("launch " + c.executablePath, clock.now());
            if (launch)
                launch(c);
        };
        e.terminateApplication = [this] { recorder.add("terminate", clock.now()); };
        // Sleeping moves the fake clock, except the half-second delay of the settings
        // re-activation: it runs on a thread of its own and would race the poll loop's time.
        if (!realSleep)
            e.sleep = [this](double seconds, std::stop_token) {
                if (seconds != 0.5)
                    clock.advance(seconds);
            };
        auto coordinator = std::make_unique<ScreenRecordingPermissionCoordinator>(std::move(e));
        // These three callbacks turn state changes into named events stamped with the current fake
        // time.
        coordinator->onPollingStateChange = [this](bool polling) {
            recorder.add(polling ? "polling" : "notPolling", clock.now());
        };
        coordinator->onSpeechSuppressionChange = [this](bool suppressed) {
            recorder.add(suppressed ? "suppressed" : "unsuppressed", clock.now());
        };
        coordinator->onRestartFailure = [this](const std::string& message) {
            recorder.add("failure " + message, clock.now());
        };
        return coordinator;
    }
};

// Speech is left alone when the flow does not take over: what is being said (the
// capture guidance that led here) must be heard to its end.
TEST_F(CoordinatorTest, PermissionAlreadyPresentEndsAtOnceWithoutSilencingSpeech) {
    // The very first probe says yes, so the flow ends after requestAccess alone: no URL is opened
    // and speech is never stopped.
    grantAtProbe = 0;
    auto coordinator = make();
    EXPECT_FALSE(coordinator->beginFlowIfNeeded());
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"request"}));
    EXPECT_TRUE(openedURLs.empty());
    EXPECT_EQ(speech->stopCount(), 0);
    EXPECT_FALSE(coordinator->isPolling());
    EXPECT_FALSE(coordinator->isSpeechSuppressed());
}

TEST_F(CoordinatorTest, NeverGrantedStopsAt300SecondsWithTheAdviceOnceAfter15) {
    auto coordinator = make();
    EXPECT_TRUE(coordinator->beginFlowIfNeeded());
    EXPECT_EQ(openedURLs, (std::vector<std::string>{"settings://screen-capture"}));
    // Polling runs off the test thread, so the test waits for its end rather than assuming it.
    ASSERT_TRUE(waitUntil([&] { return recorder.has("notPolling"); }));
    ASSERT_TRUE(waitUntil([&] { return recorder.has("unsuppressed"); }));
    // The recorder's lock is held while its events are read directly.
    std::lock_guard lock(recorder.mutex);
    auto& events = recorder.events;
    EXPECT_EQ(events.front().first, "request");
    EXPECT_EQ(events[1].first, "suppressed");
    auto stop =
        std::find_if(events.begin(), events.end(), [](auto& e) { return e.first == "notPolling"; });
    // 1000 at the start plus the 300 s limit; this is exact because every sleep advances the fake
    // clock.
    EXPECT_DOUBLE_EQ(stop->second, 1300);
    // Speech is suppressed throughout, so the advice only brings the settings forward;
    // nothing is spoken, on time-out neither.
    EXPECT_TRUE(speech->spokenTexts().empty());
    // Two activations by beginFlow, one delayed re-activation, and one for the advice,
    // at the first poll 15 s or more after the start.
    EXPECT_TRUE(waitUntil([&] { return presenter->activations.load() == 4; }));
    std::lock_guard presenterLock(presenter->mutex);
    // Polls fall at 1000, 1004, …, 1016, so the first poll 15 s or more in is at 1016; hence
    // exactly one activation at 1015 or later, and it is under 1020.
    auto late = std::count_if(presenter->activationTimes.begin(), presenter->activationTimes.end(),
                              [](double t) { return t >= 1015; });
    EXPECT_EQ(late, 1);
    EXPECT_LT(presenter->activationTimes.back(), 1020);
    // The first check, then polls every 4 s from 0 to 300 s.
    EXPECT_EQ(probes.load(), 1 + 76);
}

TEST_F(CoordinatorTest, SecondBeginWhilePollingChangesNothing) {
    // With e.sleep left unset, polling does not race through fake time, so the flow is still
    // polling when the second begin arrives.
    realSleep = true;
    auto coordinator = make();
    EXPECT_TRUE(coordinator->beginFlowIfNeeded());
    int probesBefore = probes.load();
    EXPECT_TRUE(coordinator->beginFlowIfNeeded());
    EXPECT_EQ(recorder.names().size(), 3u); // request, suppressed, polling
    // At most one poll may slip in between the two calls; the second begin starts no new check of
    // its own.
    EXPECT_LE(probes.load(), probesBefore + 1);
    EXPECT_EQ(openedURLs.size(), 1u);
    // cancel() ends polling and lifts the suppression before it returns, since the names are
    // checked without waiting.
    coordinator->cancel();
    EXPECT_FALSE(coordinator->isPolling());
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"request", "suppressed", "polling",
                                                          "notPolling", "unsuppressed"}));
}

TEST_F(CoordinatorTest, GrantedPermissionOffersRestartAndRelaunches) {
    grantAtProbe = 3; // the first check and two polls say no
    presenter->restart = true;
    auto coordinator = make();
    EXPECT_TRUE(coordinator->beginFlowIfNeeded());
    // The events show polling stopping and suppression lifting before the prompt, then the launch,
    // then the terminate.
    ASSERT_TRUE(waitUntil([&] { return recorder.has("terminate"); }));
    EXPECT_EQ(
        recorder.names(),
        (std::vector<std::string>{"request", "suppressed", "polling", "notPolling", "unsuppressed",
                                  "launch /opt/orvanta/bin/orvanta", "terminate"}));
    EXPECT_EQ(speech->spokenTexts(), (std::vector<std::string>{grantedText}));
    EXPECT_EQ(presenter->prompts.load(), 1);
}

TEST_F(CoordinatorTest, NotNowKeepsRunningAndSaysWhatThatMeans) {
    // The first check says no and the first poll says yes; restart stays false, so the prompt is
    // declined and the program keeps running.
    grantAtProbe = 1;
    auto coordinator = make();
    EXPECT_TRUE(coordinator->beginFlowIfNeeded());
    ASSERT_TRUE(waitUntil([&] { return speech->count(notNowText) == 1; }));
    EXPECT_FALSE(recorder.has("terminate"));
    EXPECT_EQ(speech->utterances().front(), (RecordingSpeechOutput::Utterance{grantedText, true}));
}

TEST_F(CoordinatorTest, RelaunchFailuresAreReportedWithTheirTexts) {
    struct Case {
        bool hasCommand;
        std::function<void(const ScreenRecordingPermissionRelaunchCommand&)> launch;
        std::string expected;
    };
    // The cases are: no command gives the bundle message; a RelaunchError or a blank exception
    // message gives the generic text; any other message is reported trimmed of surrounding
    // whitespace.
    const Case cases[] = {
        {false, nullptr, "Orvanta cannot restart automatically outside its application bundle."},
        {true, [](auto&) { throw RelaunchError::openFailed(1); }, "Automatic restart failed."},
        {true, [](auto&) { throw std::runtime_error("  \n"); }, "Automatic restart failed."},
        {true, [](auto&) { throw std::runtime_error(" Cannot start x: No such file \n"); },
         "Cannot start x: No such file"},
    };
    for (const Case& c : cases) {
        recorder.events.clear();
        if (!c.hasCommand)
            relaunchCommand.reset();
        launch = c.launch;
        // probes keeps counting across iterations, so this makes the new coordinator's first check
        // say no and its first poll say yes.
        grantAtProbe = probes + 1;
        presenter->restart = true;
        auto coordinator = make();
        EXPECT_TRUE(coordinator->beginFlowIfNeeded());
        ASSERT_TRUE(waitUntil([&] { return recorder.has("failure " + c.expected); })) << c.expected;
        EXPECT_FALSE(recorder.has("terminate"));
        // Restores a command for the next case, because the first case reset it.
        relaunchCommand = ScreenRecordingPermissionRelaunchCommand{"/opt/orvanta/bin/orvanta", {}};
    }
}

} // namespace
} // namespace orvanta::permissions
