/*
 * Tests RuntimeComposition assembled from fakes: an in-memory settings store, a real EventLoop
 * driven by runUntil, a recording presenter and speech output, a fake frame source that also
 * serves as the capture lifecycle, and a numbering describer. When a test sets one, a
 * ModelProvisioner over a fake daemon is added. compose() builds the Dependencies and passes them
 * to RuntimeComposition::create. The tests then drive the composition through startWatching,
 * launch, handleErrorMessage and scheduleModelProvisioningIfNeeded, and read the transcript, the
 * spoken texts and the presenter's records. Work posted to the loop is awaited with runUntil;
 * anything asserted right after a call shows that call acted synchronously.
 */
#include "Orvanta/app/AppSettings.hpp"
#include "Orvanta/app/EventLoop.hpp"
#include "Orvanta/app/RuntimeComposition.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "OrvantaKit/describer/StubFrameQuestionAnswerer.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"
#include "tests/support/FakeFrameSource.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/RecordingLog.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace orvanta::app {
namespace {

using testing::FakeFrameSource;
using testing::greyFrame;
using testing::RecordingLog;
using testing::TempDirectory;
using Kind = WatchCoordinator::State::Kind;

// Answers every describe at once, numbering the calls.
class CountingDescriber : public Describing {
  public:
    // Atomic so that the count can be read by wait conditions, such as the one in the restore
    // test, while describe runs.
    std::atomic<int> calls{0};
    SceneDescription describe(const CapturedFrame&, VerbosityLevel verbosity,
                              OCRGrounding) override {
        // Numbering starts at 1, so the first description of a run at standard verbosity reads
        // "Slide 1 standard.".
        int call = ++calls;
        return SceneDescription{"Slide " + std::to_string(call) + " " + rawValue(verbosity) + ".",
                                "ocr", true, false, std::nullopt};
    }
};

// Records each callback, so tests can check state changes, polling switches, restart failures and
// the restored window listing.
class FakePresenter : public ApplicationPresenting {
  public:
    std::vector<Kind> states;
    std::vector<bool> polling;
    std::vector<std::string> restartFailures;
    std::vector<CaptureTarget> restoredListing;
    int activations = 0;
    void watchStateChanged(const WatchCoordinator::State& state) override {
        states.push_back(state.kind());
    }
    void permissionPollingChanged(bool isPolling) override { polling.push_back(isPolling); }
    void activateApplication() override { ++activations; }
    void presentRestartFailureAlert(const std::string& message) override {
        restartFailures.push_back(message);
    }
    void terminateApplication() override {}
    void restoredWindowListing(const std::vector<CaptureTarget>& targets) override {
        restoredListing = targets;
    }
};

class FakePermissionPresenter : public permissions::ScreenRecordingPermissionPresenting {
  public:
    void activateSystemSettings() override {}
    // Always declines the restart prompt.
    bool presentRestartPrompt() override { return false; }
};

// Answers the status check with "complete" (or fails it).
class FakeModelDaemon : public ModelDaemonManaging {
  public:
    // Set to false to make the status check report incomplete models; a launch then tries a
    // download, which this fake always fails.
    bool complete = true;
    ModelStatus modelsStatus(const std::filesystem::path&) override {
        return ModelStatus{true, {}, complete, std::nullopt};
    }
    ModelStatus downloadModels(const std::filesystem::path&,
                               const ModelDownloadProgressHandler&) override {
        // Every download fails with the message "offline" and leaves the models incomplete.
        return ModelStatus{false, {}, false, std::string("offline")};
    }
};

// SetUp lists browser before keynote; restoring the saved selection still finds keynote.
const CaptureTarget keynote{"w1", "Keynote", "Quarterly Results", true};
const CaptureTarget browser{"w2", "Firefox", "Meeting", true};

class RuntimeCompositionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frameSource->setTargets({browser, keynote});
        frameSource->setFrame(greyFrame(0.2, 1));
    }
    void TearDown() override {
        composition.reset();
        loop->quit();
    }

    // The defaults give a run that waits for the models before its ready sentence and that has
    // capture permission.
    std::shared_ptr<RuntimeComposition>
    compose(RuntimeComposition::ReadySpeech readySpeech =
                RuntimeComposition::ReadySpeech::whenModelsReady,
            bool permissionGranted = true,
            const std::function<void(RuntimeComposition::Dependencies&)>& adjust = {}) {
        // Fresh Dependencies are built on each call, so a second compose in one test replaces
        // composition with one that sees the fixture's current fields.
        RuntimeComposition::Dependencies d;
        d.settings = settings;
        d.mainThread = loop;
        d.presenter = presenter;
        d.permissionPresenter = std::make_shared<FakePermissionPresenter>();
        // Ignores its arguments and hands out the fixture's fakes. It reads frameSource,
        // describer, speech and provisioner when called, so a test that swaps speech or sets
        // provisioner before compose gets the new objects. A null provisioner gives a stub run
        // with nothing to provision.
        d.makeComponents = [this](const std::shared_ptr<SettingsStore>&,
                                  const SpeechOutputDeviceSelection&) {
            RuntimeComponents c;
            c.frameSource = frameSource;
            // The same fake serves as frame source and capture lifecycle, so its startCount counts
            // the starts the lifecycle makes.
            c.captureLifecycle = frameSource;
            c.changeDetector = std::make_shared<RuntimeSlideChangeDetector>(0.03, 32);
            c.describer =
                DescriberStandIns{describer, std::make_shared<StubFrameQuestionAnswerer>()};
            // One RecordingSpeechOutput fills both speech roles, so every sentence lands in one
            // spoken list.
            c.speech = SpeechStandIn{speech, speech};
            c.modelProvisioner = provisioner;
            return c;
        };
        d.availableVoices = [] { return std::vector<SpeechVoiceDescriptor>{}; };
        d.transcriptDirectory = home / "Transcripts";
        // The preflight always passes.
        d.screenRecordingPreflight = [] { return true; };
        // Both probe callbacks follow permissionGranted; when permission is not granted, the
        // second one throws captureUnavailable.
        d.probe = ScreenRecordingProbe{1, [permissionGranted] { return permissionGranted; },
                                       [permissionGranted] {
                                           if (!permissionGranted)
                                               throw OrvantaError::captureUnavailable();
                                       }};
        // A no-op sleep, so permission polling never waits real time.
        d.permissionSleep = [](double, std::stop_token) {};
        d.debugLog = log.function();
        d.readySpeech = readySpeech;
        // Runs last, so a test can replace anything set above, such as the overrides.
        if (adjust)
            adjust(d);
        composition = RuntimeComposition::create(std::move(d));
        return composition;
    }

    // Pumps the event loop until condition holds or the time runs out, and returns whether it
    // held. A false result is how the tests assert that something did not happen.
    bool runUntil(const std::function<bool()>& condition, double seconds = 10) {
        return loop->runUntil(condition, seconds);
    }
    std::size_t entryCount() { return composition->transcript().entries().size(); }

    TempDirectory home;
    RecordingLog log;
    std::shared_ptr<SettingsStore> settings = SettingsStore::inMemory();
    std::shared_ptr<EventLoop> loop = std::make_shared<EventLoop>();
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeFrameSource> frameSource = std::make_shared<FakeFrameSource>();
    std::shared_ptr<CountingDescriber> describer = std::make_shared<CountingDescriber>();
    std::shared_ptr<RecordingSpeechOutput> speech = std::make_shared<RecordingSpeechOutput>();
    std::shared_ptr<ModelProvisioner> provisioner;
    std::shared_ptr<RuntimeComposition> composition;
};

TEST_F(RuntimeCompositionTest, FirstCompositionWritesTheDefaultsAndAppliesThem) {
    // A panLeft value stored before composition keeps its stored false. The other flags get their
    // defaults written, and verbosity is written as "standard".
    settings->setBool(appsettings::panLeft.key, false);
    compose();
    for (const char* key :
         {appsettings::useStubs.key, appsettings::useOCRGrounding.key,
          appsettings::autoDescribeOnChange.key, appsettings::focusSharedContent.key,
          appsettings::meetingAwareSpeech.key})
        EXPECT_TRUE(settings->boolValue(key).has_value()) << key;
    EXPECT_EQ(settings->stringValue(appsettings::verbosityLevel.key), "standard");
    // The stored value reaches the speech output when the composition is built.
    EXPECT_FALSE(speech->panLeft());
    EXPECT_TRUE(composition->coordinator()->focusSharedContentEnabled());
    EXPECT_FALSE(composition->coordinator()->autoDescribeOnChange());
}

TEST_F(RuntimeCompositionTest, OverridesWinForThisRunAndAreNotSaved) {
    settings->setString(appsettings::verbosityLevel.key, "brief");
    // The overrides change the coordinator for this run only. The settings keep "brief", false for
    // autoDescribeOnChange and the default true for OCR grounding.
    compose(RuntimeComposition::ReadySpeech::whenModelsReady, true,
            [](RuntimeComposition::Dependencies& d) {
                d.overrides.verbosity = VerbosityLevel::detailed;
                d.overrides.autoDescribeOnChange = true;
                d.overrides.useOCRGrounding = false;
            });
    EXPECT_EQ(composition->coordinator()->automaticVerbosity(), VerbosityLevel::detailed);
    EXPECT_TRUE(composition->coordinator()->autoDescribeOnChange());
    EXPECT_FALSE(composition->coordinator()->automaticUseOCR());
    EXPECT_EQ(settings->stringValue(appsettings::verbosityLevel.key), "brief");
    EXPECT_EQ(settings->boolValue(appsettings::autoDescribeOnChange.key), false);
    EXPECT_EQ(settings->boolValue(appsettings::useOCRGrounding.key), true);
}

TEST_F(RuntimeCompositionTest, PickingAWindowConfirmsItAndTheTimerFollowsTheTarget) {
    compose();
    // No timer runs until there is a target to tick.
    EXPECT_FALSE(composition->isTickTimerRunning());
    composition->startWatching(keynote, RuntimeComposition::Confirmation::describeSelection);
    // The describeSelection confirmation produces one description entry and speaks the window's
    // name followed by that description, once; the timer starts with the target.
    ASSERT_TRUE(runUntil([&] { return entryCount() == 1 && composition->isTickTimerRunning(); }));
    auto entry = composition->transcript().entries().front();
    EXPECT_TRUE(entry.isDescription);
    EXPECT_NE(entry.text.find("Slide 1 standard."), std::string::npos);
    EXPECT_EQ(speech->count("Now watching Keynote, Quarterly Results. Slide 1 standard."), 1u);
    EXPECT_EQ(frameSource->startCount(), 1);

    // Ticks reach the coordinator: with auto-describe on, a new picture is described.
    composition->coordinator()->setAutoDescribeOnChange(true);
    // A much brighter frame counts as a change for the detector, so the next tick describes it as
    // the second entry.
    frameSource->setFrame(greyFrame(0.8, 2));
    ASSERT_TRUE(runUntil([&] { return entryCount() == 2; }));

    composition->coordinator()->stop();
    // Stopping ends the timer, and the presenter's last state is idle.
    ASSERT_TRUE(runUntil([&] { return !composition->isTickTimerRunning(); }));
    EXPECT_EQ(presenter->states.back(), Kind::idle);
}

TEST_F(RuntimeCompositionTest, RestoringTheSavedWindowWatchesWithoutConfirmation) {
    composition = compose();
    composition->windowSelectionStore().save(
        WindowSelection("Keynote", "Quarterly Results", "old"));
    composition->launch();
    ASSERT_TRUE(runUntil([&] { return composition->coordinator()->currentTarget().has_value(); }));
    EXPECT_EQ(composition->coordinator()->currentTarget()->id, "w1");
    // The listing fetched for the restore reaches the presenter with both windows.
    EXPECT_EQ(presenter->restoredListing.size(), 2u);
    // A restore gives no confirmation, so no describe happens within half a second.
    EXPECT_FALSE(runUntil([&] { return describer->calls > 0; }, 0.5));
    // The saved choice is not rewritten.
    EXPECT_EQ(settings->stringValue(WindowSelectionStore::windowIDDefaultsKey), "old");
}

TEST_F(RuntimeCompositionTest, ErrorMessagesAreRoutedToTheTranscript) {
    compose();
    composition->handleErrorMessage("The describer daemon stopped.");
    // A plain message is written synchronously, before the loop runs at all.
    ASSERT_EQ(entryCount(), 1u);
    EXPECT_EQ(composition->transcript().entries()[0].text, "The describer daemon stopped.");

    // Capture is permitted, so the permission flow does not take over: written once.
    composition->handleErrorMessage("Capture unavailable");
    // "Capture unavailable" is written only after a pass through the loop.
    ASSERT_TRUE(runUntil([&] { return entryCount() == 2; }));
    EXPECT_EQ(composition->transcript().entries()[1].text, "Capture unavailable");
    EXPECT_FALSE(composition->permissionCoordinator().isPolling());
}

TEST_F(RuntimeCompositionTest, WithoutPermissionTheFlowTakesOverAndNothingIsWritten) {
    compose(RuntimeComposition::ReadySpeech::whenModelsReady, false);
    composition->handleErrorMessage("Capture unavailable");
    // With the probe failing, the permission flow starts polling, and the message is not written.
    ASSERT_TRUE(runUntil([&] { return !presenter->polling.empty(); }));
    EXPECT_TRUE(presenter->polling.front());
    EXPECT_EQ(entryCount(), 0u);
    // Stops the polling flow before teardown.
    composition->permissionCoordinator().cancel();
}

// A window that cannot be captured: the guidance sentence is spoken and nothing cuts it
// off, since capture needs no permission here and the permission flow stays out.
TEST_F(RuntimeCompositionTest, CaptureGuidanceIsNotCutOffByThePermissionFlow) {
    compose();
    // Every start of the fake frame source fails with captureUnavailable, so startWatching takes
    // the guidance path.
    frameSource->failStarts(std::make_exception_ptr(OrvantaError::captureUnavailable()));
    composition->startWatching(keynote, RuntimeComposition::Confirmation::describeSelection);
    ASSERT_TRUE(runUntil([&] { return entryCount() == 1; }));
    EXPECT_EQ(composition->transcript().entries()[0].text, "Capture unavailable");
    // The guidance, whatever its wording, is spoken once; the only stop is the
    // coordinator's own before it started, none after the guidance.
    EXPECT_EQ(speech->spokenTexts().size(), 1u);
    EXPECT_EQ(speech->stopCount(), 1); // the coordinator's own stop() before starting only
}

// Models already there: said, but not written, since nothing was downloaded; the ready
// sentence once per launch.
TEST_F(RuntimeCompositionTest, ReadySentenceOnceWhenModelsAreReady) {
    auto daemon = std::make_shared<FakeModelDaemon>();
    ModelProvisioner::Options options;
    options.cacheURL = home / "models";
    options.debugLog = log.function();
    // The daemon reports the models complete, so nothing is downloaded.
    provisioner = ModelProvisioner::create(daemon, options);
    compose();
    composition->launch();
    ASSERT_TRUE(runUntil([&] { return composition->readySpeechSpokenThisLaunch(); }));
    // Launch says the provisioner's already-ready sentence, then the ready sentence, and writes no
    // transcript entries.
    EXPECT_EQ(speech->spokenTexts(),
              (std::vector<std::string>{ModelProvisioner::alreadyReadySentence,
                                        RuntimeComposition::readySentence}));
    bool again = false;
    // Scheduling again still runs its work, but the ready sentence stays at one for this launch.
    composition->scheduleModelProvisioningIfNeeded([&] { again = true; });
    ASSERT_TRUE(runUntil([&] { return again; }));
    EXPECT_EQ(speech->count(RuntimeComposition::readySentence), 1u);
    EXPECT_EQ(entryCount(), 0u);
}

// What waits for the models (the watch command's first description) runs after their
// announcements, so they cannot cut it off; with nothing to provision it runs at once.
TEST_F(RuntimeCompositionTest, WorkAfterProvisioningFollowsItsAnnouncements) {
    compose();
    int ranWithoutProvisioner = 0;
    // With no provisioner, the work runs before this call returns.
    composition->scheduleModelProvisioningIfNeeded([&] { ++ranWithoutProvisioner; });
    EXPECT_EQ(ranWithoutProvisioner, 1);

    ModelProvisioner::Options options;
    options.cacheURL = home / "models";
    options.debugLog = log.function();
    provisioner = ModelProvisioner::create(std::make_shared<FakeModelDaemon>(), options);
    // A second composition, now with a provisioner; it replaces the first.
    compose();
    std::vector<std::string> spokenWhenDone;
    bool done = false;
    composition->scheduleModelProvisioningIfNeeded([&] {
        spokenWhenDone = speech->spokenTexts();
        done = true;
    });
    // The work waits for provisioning, and by then the already-ready sentence has been spoken
    // first.
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(spokenWhenDone.front(), ModelProvisioner::alreadyReadySentence);
}

// A download that fails is written in order, and what follows the ready sentence (the
// keys other programs hold) is still said although the ready sentence is not.
TEST_F(RuntimeCompositionTest, AFailedDownloadIsWrittenAndWhatFollowsTheReadySentenceIsSaid) {
    auto daemon = std::make_shared<FakeModelDaemon>();
    // Incomplete models make the provisioner download, and the fake daemon fails that download.
    daemon->complete = false;
    ModelProvisioner::Options options;
    options.cacheURL = home / "models";
    options.debugLog = log.function();
    provisioner = ModelProvisioner::create(daemon, options);
    compose();
    // Work registered to follow the ready sentence; it queues "after" for speaking.
    composition->setAfterReadySentence([&] { speech->speak("after", SpeechQueueing::enqueue); });
    composition->launch();
    ASSERT_TRUE(runUntil([&] { return speech->count("after") == 1; }));
    std::vector<std::string> entries;
    for (const auto& entry : composition->transcript().entries())
        entries.push_back(entry.text);
    ASSERT_EQ(entries.size(), 2u);
    // rfind at position 0 checks that the entry starts with the phrase.
    EXPECT_EQ(entries[0].rfind("Downloading the description model", 0), 0u) << entries[0];
    // The second entry is the failure text, exactly as it was spoken second.
    EXPECT_EQ(entries[1], speech->spokenTexts()[1]); // the failure, as it was said
    EXPECT_EQ(speech->spokenTexts().back(), "after");
    // After a failure the ready sentence is not said, yet the follow-up still runs once;
    // rescheduling does not run it again.
    EXPECT_EQ(speech->count(RuntimeComposition::readySentence), 0u);
    bool again = false;
    composition->scheduleModelProvisioningIfNeeded([&] { again = true; });
    ASSERT_TRUE(runUntil([&] { return again; }));
    EXPECT_EQ(speech->count("after"), 1u);
}

TEST_F(RuntimeCompositionTest, ReadySentenceRules) {
    // Stub run (no provisioner): spoken at launch, once, and what follows it after it.
    compose();
    composition->setAfterReadySentence([&] { speech->speak("after", SpeechQueueing::enqueue); });
    composition->launch();
    // A second launch repeats neither the ready sentence nor the follow-up.
    composition->launch();
    EXPECT_EQ(speech->spokenTexts(),
              (std::vector<std::string>{RuntimeComposition::readySentence, "after"}));

    // Never: not even when the models are ready.
    auto daemon = std::make_shared<FakeModelDaemon>();
    ModelProvisioner::Options options;
    options.cacheURL = home / "models";
    options.debugLog = log.function();
    provisioner = ModelProvisioner::create(daemon, options);
    // A fresh recording output for the second composition; makeComponents reads it when compose
    // runs.
    speech = std::make_shared<RecordingSpeechOutput>();
    compose(RuntimeComposition::ReadySpeech::never);
    composition->launch();
    ASSERT_TRUE(
        runUntil([&] { return speech->count(ModelProvisioner::alreadyReadySentence) == 1; }));
    EXPECT_EQ(speech->count(RuntimeComposition::readySentence), 0u);
}

TEST_F(RuntimeCompositionTest, TranscriptIsSavedOnlyWhenTheSettingIsOn) {
    compose();
    composition->handleErrorMessage("first");
    // Automatic saving is off by default, so the first message creates no transcript directory.
    EXPECT_FALSE(std::filesystem::exists(home / "Transcripts"));
    // Turning the setting on without composing again saves the next entry.
    settings->setBool(appsettings::automaticallySaveTranscript.key, true);
    composition->handleErrorMessage("second");
    auto file = composition->transcript().store().fileURL(systemNow());
    // The pattern checks that the entry stands on its own line, followed by a blank line, in the
    // store's file for the current time.
    EXPECT_NE(testing::readFileText(file).find("\nsecond\n\n"), std::string::npos);
}

} // namespace
} // namespace orvanta::app
