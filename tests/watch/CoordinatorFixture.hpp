/*
 * Builds a WatchCoordinator wired to fakes and stubs, so watch tests can drive it and inspect what
 * it reports. A test calls build, optionally with its own configuration, before startWatching or
 * describeInBackground. build gives several services the same object: the detector is also the
 * score reporter, the describer is also the region describer, the speech output is also the
 * playback observer, and the frame source is also the capture lifecycle. The coordinator's
 * callbacks append to states, transcripts and errors under one mutex, and each accessor returns a
 * copy taken under that lock, because describe work runs on other threads. TearDown stops the
 * coordinator and waits for background tasks to release it before the fakes are destroyed.
 */
#pragma once

#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "OrvantaKit/describer/StubFrameQuestionAnswerer.hpp"
#include "OrvantaKit/meeting/StubSpeechActivitySource.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"
#include "OrvantaKit/watch/WatchCoordinator.hpp"
#include "tests/support/ControlledDescriber.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeFrameSource.hpp"
#include "tests/support/RecordingLog.hpp"
#include "tests/support/RecordingUsageMetrics.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace orvanta::testing {

using State = WatchCoordinator::State;

// A coordinator on fakes, with everything it reports collected for the test.
class CoordinatorFixture : public ::testing::Test {
  protected:
    void build(WatchCoordinator::Configuration configuration = defaultConfiguration()) {
        // The policy is rebuilt on every build and reads the fake clock, so a test controls
        // speech-activity timing by advancing the clock.
        policy = std::make_shared<SpeechActivityPolicy>(SpeechActivityPolicy::Configuration{},
                                                        clock.function());
        // The content change detector is a fresh PixelDiffChangeDetector that uses the slide
        // detector's threshold and the coordinator's content grid size; changeDescriber stays null
        // unless a test assigns it before calling build.
        WatchCoordinator::Services services{
            .frameSource = source,
            .changeDetector = detector,
            .describer = describer,
            .questionAnswerer = answerer,
            .speechOutput = speech,
            .activitySource = activity,
            .activityPolicy = policy,
            .usageMetrics = metrics,
            .changeScoreReporter = detector,
            .contentChangeDetector = std::make_shared<PixelDiffChangeDetector>(
                detector->threshold(), WatchCoordinator::contentGridSize),
            .contentRegionDescriber = describer,
            .changeDescriber = changeDescriber,
            .playbackObserver = speech,
            .captureLifecycle = source};
        WatchCoordinator::Environment environment;
        environment.clock = clock.function();
        // The preflight reads the atomic on every call, so a test can clear permissionGranted
        // after build and the coordinator sees the change even while it runs on another thread.
        environment.screenRecordingPermissionPreflight = [this] {
            return permissionGranted.load();
        };
        environment.captureGuidance = captureGuidance;
        environment.debugLog = debugLog.function();
        environment.recordLog = recordLog.function();
        coordinator = WatchCoordinator::create(services, configuration, environment);
        coordinator->setOnStateChange([this](const State& state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        });
        coordinator->setOnTranscriptEntry([this](const SceneDescription& description, Instant at) {
            std::lock_guard lock(mutex);
            transcripts.emplace_back(description.text, at);
        });
        coordinator->setOnError([this](const std::string& message) {
            std::lock_guard lock(mutex);
            errors.push_back(message);
        });
    }

    // Without the first look, whose wait for moving pictures only the tests of it need.
    static WatchCoordinator::Configuration defaultConfiguration() {
        WatchCoordinator::Configuration configuration;
        configuration.firstLookDuration = WatchCoordinator::Seconds(0);
        return configuration;
    }

    void TearDown() override {
        // Stopping joins the watchdog timer, which reads the fake clock.
        if (coordinator)
            coordinator->stop();
        // This comes before the wait below, so the describer is closed while describe tasks may
        // still hold the coordinator.
        describer->close();
        // Background tasks hold the coordinator while they run; let them finish before
        // the fakes they use go away.
        EXPECT_TRUE(waitUntil([this] { return !coordinator || coordinator.use_count() == 1; }));
        // Releasing the coordinator here, after the wait, destroys it while the fixture's fakes
        // are still alive.
        coordinator.reset();
    }

    // Passing std::nullopt starts watching with a source that has no frame to give.
    void startWatching(std::optional<CapturedFrame> frame = greyFrame(0.2, 1)) {
        source->setFrame(std::move(frame));
        coordinator->start(target);
    }

    // Runs describeNow on another thread, as the application's command does.
    std::future<SceneDescription>
    describeInBackground(VerbosityLevel verbosity = VerbosityLevel::standard,
                         OCRGrounding ocrGrounding = OCRGrounding::on,
                         std::optional<std::string> prefix = std::nullopt) {
        // The parameters are captured by value, but this is captured by reference, so the fixture
        // must outlive the future; TearDown's wait covers tasks that are still running.
        return std::async(std::launch::async, [this, verbosity, ocrGrounding, prefix] {
            return coordinator->describeNow(verbosity, ocrGrounding, prefix);
        });
    }

    std::vector<State> stateLog() {
        std::lock_guard lock(mutex);
        return states;
    }
    // This counts every entry into the describing state since build or the last clearStates, so
    // repeated describes add up.
    std::size_t describingCount() {
        std::lock_guard lock(mutex);
        return std::size_t(std::count(states.begin(), states.end(), State::describing()));
    }
    std::vector<std::pair<std::string, Instant>> transcriptLog() {
        std::lock_guard lock(mutex);
        return transcripts;
    }
    std::vector<std::string> errorLog() {
        std::lock_guard lock(mutex);
        return errors;
    }
    void clearStates() {
        std::lock_guard lock(mutex);
        states.clear();
    }
    // Waits until the coordinator is back to watching and the describe task that got it
    // there has delivered everything (tasks hold the coordinator while they run).
    bool waitForWatching() {
        // A use count of 1 means only the fixture's pointer is left, so no task still holds the
        // coordinator.
        return waitUntil([this] {
            return coordinator->state() == State::watching(target) && coordinator.use_count() == 1;
        });
    }

    CaptureTarget target{"window-1", "Slides", "Deck", true};
    FakeClock clock;
    RecordingLog debugLog;
    RecordingLog recordLog;
    std::atomic<bool> permissionGranted{true};
    WatchCoordinator::CaptureGuidance captureGuidance =
        WatchCoordinator::CaptureGuidance::restartForPermission;
    std::shared_ptr<FakeFrameSource> source = std::make_shared<FakeFrameSource>();
    std::shared_ptr<RuntimeSlideChangeDetector> detector =
        std::make_shared<RuntimeSlideChangeDetector>(0.03, 32);
    std::shared_ptr<ControlledRegionDescriber> describer =
        std::make_shared<ControlledRegionDescriber>();
    std::shared_ptr<ChangeDescribing> changeDescriber; // none unless a test's describer is one
    std::shared_ptr<StubFrameQuestionAnswerer> answerer =
        std::make_shared<StubFrameQuestionAnswerer>();
    std::shared_ptr<RecordingSpeechOutput> speech = std::make_shared<RecordingSpeechOutput>();
    std::shared_ptr<StubSpeechActivitySource> activity =
        std::make_shared<StubSpeechActivitySource>(false, 0);
    std::shared_ptr<SpeechActivityPolicy> policy;
    std::shared_ptr<RecordingUsageMetrics> metrics = std::make_shared<RecordingUsageMetrics>();
    std::shared_ptr<WatchCoordinator> coordinator;

    std::mutex mutex;
    std::vector<State> states;
    std::vector<std::pair<std::string, Instant>> transcripts;
    std::vector<std::string> errors;
};

} // namespace orvanta::testing
