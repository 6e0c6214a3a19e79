/*
 * Covers the coordinator's watch lifecycle against the fakes of CoordinatorFixture: start and stop
 * states, per-tick log lines and earcons under a cooldown, automatic describes with follow-ups
 * owed while busy or speaking, meeting-aware holding of descriptions through the policy and
 * activity fakes, hidden and closed windows, and the stall watchdog. WatchingTest builds its
 * coordinator with automatic descriptions set from its autoDescribe flag, and AutoDescribeTest
 * sets that flag in its constructor because gtest constructs the fixture before calling SetUp.
 * MeetingAwareTest ends its SetUp with one description held, so each of its tests starts from that
 * state.
 */
#include "tests/watch/CoordinatorFixture.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/ThreadPool.hpp"

namespace orvanta::testing {
namespace {

using Utterance = RecordingSpeechOutput::Utterance;

class WatchingTest : public CoordinatorFixture {
  protected:
    void SetUp() override {
        auto configuration = defaultConfiguration();
        configuration.autoDescribeOnChange = autoDescribe;
        build(configuration);
    }
    // Read only inside SetUp, so a subclass must change it in its constructor for it to take
    // effect.
    bool autoDescribe = false;
};

class AutoDescribeTest : public WatchingTest {
  protected:
    AutoDescribeTest() { autoDescribe = true; }
};

TEST_F(WatchingTest, StartAndStopReportTheirStates) {
    coordinator->start(target);
    EXPECT_EQ(coordinator->state(), State::watching(target));
    EXPECT_EQ(coordinator->currentTarget()->id, "window-1");
    coordinator->stop();
    EXPECT_EQ(stateLog(),
              (std::vector<State>{State::idle(), State::watching(target), State::idle()}));
    EXPECT_EQ(source->startCount(), 1);
    EXPECT_EQ(source->stopCount(), 2); // the start's own stop, then ours
    EXPECT_EQ(speech->stopCount(), 2);
}

TEST_F(WatchingTest, TicksLogTheirScoreAndPlayTheEarconOnAChange) {
    // With no watch started, the tick logs no frame and no score.
    coordinator->tick(); // idle
    startWatching(greyFrame(0.2, 1));
    coordinator->tick(); // first frame: a change against nothing
    coordinator->tick(); // the same picture
    // The first frame has nothing to compare with, so its score is nil, yet it still counts as a
    // significant change and requests an earcon; the repeat scores 0.0000 and is not significant.
    EXPECT_EQ(recordLog.lines(),
              (std::vector<std::string>{"tick hasFrame=false diffScore=nil",
                                        "tick hasFrame=true diffScore=nil",
                                        "significant-change diffScore=nil", "earconRequested",
                                        "tick hasFrame=true diffScore=0.0000"}));
    EXPECT_EQ(speech->earconCount(), 1);
    EXPECT_EQ(describer->callCount(), 0u); // automatic descriptions are off

    // A tick with no frame logs hasFrame=false and a nil score even while watching.
    source->setFrame(std::nullopt);
    coordinator->tick();
    EXPECT_EQ(recordLog.lines().back(), "tick hasFrame=false diffScore=nil");
}

TEST_F(WatchingTest, EarconsRespectTheCooldown) {
    startWatching(greyFrame(0.2, 1));
    coordinator->tick();
    // The second change comes 4 s after the first earcon; it is logged as significant, but its
    // earcon is suppressed with the 10-second cooldown in the log.
    clock.advance(4);
    source->setFrame(greyFrame(0.6, 2));
    coordinator->tick();
    EXPECT_EQ(speech->earconCount(), 1);
    EXPECT_TRUE(recordLog.contains("earconSuppressed cooldown=10.0"));
    EXPECT_EQ(recordLog.linesStartingWith("significant-change").size(), 2u);

    clock.advance(6); // 10 s after the first earcon
    source->setFrame(greyFrame(0.9, 3));
    coordinator->tick();
    // Reaching exactly 10 s after the first earcon (4 + 6) is enough for the next earcon to play.
    EXPECT_EQ(speech->earconCount(), 2);
}

TEST_F(AutoDescribeTest, AChangeStartsAnAutomaticDescribe) {
    startWatching(greyFrame(0.2, 5));
    // Clearing the state log leaves only the states caused by this tick to be checked.
    clearStates();
    coordinator->tick();
    // The fake describer blocks until release, so the describe is seen in flight before any words
    // exist.
    ASSERT_TRUE(describer->waitForCalls(1));
    EXPECT_EQ(describer->calls()[0].verbosity, VerbosityLevel::standard);
    describer->release("Automatic words.");
    ASSERT_TRUE(waitForWatching());
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{"Automatic words.", true}}));
    // The coordinator passes through describing and returns to watching the same target once the
    // words are spoken.
    EXPECT_EQ(stateLog(), (std::vector<State>{State::describing(), State::watching(target)}));
    EXPECT_EQ(transcriptLog().size(), 1u);
    EXPECT_EQ(metrics->events(),
              (std::vector<std::string>{"describeRequested auto", "describeCompleted"}));
    EXPECT_EQ(recordLog.linesStartingWith("describeCompleted source=auto").size(), 1u);

    coordinator->tick(); // the described picture again: nothing new
    EXPECT_EQ(describer->callCount(), 1u);
}

TEST_F(AutoDescribeTest, AChangeDuringADescribeIsFollowedUpWhenItFinishes) {
    startWatching(greyFrame(0.2, 1));
    clearStates();
    coordinator->tick();
    ASSERT_TRUE(describer->waitForCalls(1));
    source->setFrame(greyFrame(0.8, 2));
    coordinator->tick(); // busy: owed for later
    EXPECT_EQ(describer->callCount(), 1u);

    describer->release("First slide.");
    ASSERT_TRUE(describer->waitForCalls(2));
    // The follow-up describes the frame current when the first describe ends, the one stamped 2.
    EXPECT_EQ(describer->calls()[1].frame.timestamp, 2);
    describer->release("Second slide.");
    ASSERT_TRUE(waitUntil([&] { return transcriptLog().size() == 2; }));
    ASSERT_TRUE(waitForWatching());
    EXPECT_EQ(stateLog(), (std::vector<State>{State::describing(), State::describing(),
                                              State::describing(), State::watching(target)}));
    EXPECT_EQ(metrics->count("describeRequested auto"), 2u);
}

TEST_F(AutoDescribeTest, AChangeWhileSpeakingIsDescribedWhenSpeechFinishes) {
    startWatching(greyFrame(0.2, 1));
    // Speech is playing at the change, so the earcon still plays but the describe is deferred
    // until speech ends.
    speech->setSpeaking(true);
    coordinator->tick();
    EXPECT_EQ(describer->callCount(), 0u);
    EXPECT_EQ(speech->earconCount(), 1);

    speech->finishSpeaking();
    ASSERT_TRUE(describer->waitForCalls(1));
    describer->release("After the talk.");
    ASSERT_TRUE(waitForWatching());
    EXPECT_EQ(speech->spokenTexts(), (std::vector<std::string>{"After the talk."}));

    // Nothing owed: a later end of speech starts nothing.
    speech->finishSpeaking();
    EXPECT_EQ(describer->callCount(), 1u);
}

TEST_F(AutoDescribeTest, AFinishedDescribeWhoseSpeechIsStillPlayingWaitsForIt) {
    startWatching(greyFrame(0.2, 1));
    coordinator->tick();
    ASSERT_TRUE(describer->waitForCalls(1));
    source->setFrame(greyFrame(0.8, 2));
    speech->setSpeaking(true); // the result's own speech will still be playing
    describer->release("First.");
    ASSERT_TRUE(waitForWatching());
    // The first result is spoken and the state returns to watching, yet the change to 0.8 waits
    // because speech is still playing.
    EXPECT_EQ(describer->callCount(), 1u);
    speech->finishSpeaking();
    ASSERT_TRUE(describer->waitForCalls(2));
    describer->release("Second.");
    ASSERT_TRUE(waitUntil([&] { return transcriptLog().size() == 2; }));
}

TEST_F(AutoDescribeTest, AFailedAutomaticDescribeIsNotRetriedForTheSamePicture) {
    startWatching(greyFrame(0.2, 1));
    coordinator->tick();
    // The failure is logged once and a fallback phrase is spoken; later ticks on the same picture
    // start no retry.
    describer->fail(std::make_exception_ptr(OrvantaError::describerUnavailable("busy")));
    ASSERT_TRUE(waitUntil([&] { return errorLog().size() == 1; }));
    ASSERT_TRUE(waitForWatching());
    coordinator->tick();
    coordinator->tick();
    EXPECT_EQ(describer->callCount(), 1u);
    EXPECT_EQ(speech->spokenTexts(), (std::vector<std::string>{"Description unavailable"}));
}

class MeetingAwareTest : public AutoDescribeTest {
  protected:
    void SetUp() override {
        auto configuration = defaultConfiguration();
        configuration.autoDescribeOnChange = true;
        configuration.meetingAwareSpeechEnabled = true;
        build(configuration);
        // Someone is talking when the description arrives: it is held.
        activity->setActivity(true, 0);
        startWatching(greyFrame(0.2, 1));
        coordinator->tick();
        describer->release("Held words.");
        EXPECT_TRUE(waitForWatching());
        // The description arrived while activity was reported, so the policy holds it instead of
        // speaking it.
        EXPECT_TRUE(policy->hasPendingDescription());
    }
};

TEST_F(MeetingAwareTest, AHeldDescriptionIsReleasedOnATickAfterThePause) {
    EXPECT_TRUE(speech->utterances().empty());
    EXPECT_TRUE(recordLog.contains("meetingAwareSpeech hold"));
    EXPECT_EQ(transcriptLog().size(), 1u); // the transcript does not wait

    activity->setActivity(false, 0);
    // Silence is only noticed on a tick, so this tick starts the pause and the tick half a second
    // later releases the words.
    coordinator->tick(); // the pause starts
    EXPECT_TRUE(speech->utterances().empty());
    clock.advance(0.5);
    coordinator->tick();
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{"Held words.", true}}));
    EXPECT_TRUE(recordLog.contains("meetingAwareSpeech release"));
}

TEST_F(MeetingAwareTest, SwitchingTheFeatureOffReleasesAtOnce) {
    coordinator->setMeetingAwareSpeechEnabled(false);
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{"Held words.", true}}));
    // Switching the feature off releases the held words and leaves the policy's mode at hold.
    EXPECT_EQ(policy->configuration().mode, SpeechActivityPolicy::Mode::hold); // restored
    coordinator->setMeetingAwareSpeechEnabled(false); // no change: nothing more
    EXPECT_EQ(speech->utterances().size(), 1u);
}

TEST_F(MeetingAwareTest, SwitchingAutoDescribeOffDropsTheHeldDescription) {
    // Turning automatic describes off drops the held description, so neither silence, 20 s of
    // ticks nor switching the feature off speaks it later.
    coordinator->setAutoDescribeOnChange(false);
    EXPECT_FALSE(policy->hasPendingDescription());
    activity->setActivity(false, 0);
    clock.advance(20);
    coordinator->tick();
    coordinator->setMeetingAwareSpeechEnabled(false);
    EXPECT_TRUE(speech->utterances().empty());
}

// A held description waits for Orvanta's own speech (a description or an answer the user
// asked for) to end, and then goes out on the next tick; the meeting's pause is followed
// meanwhile, so it does not have to start again.
TEST_F(MeetingAwareTest, AHeldDescriptionWaitsUntilOrvantaIsSilent) {
    speech->setSpeaking(true);
    activity->setActivity(false, 0);
    coordinator->tick();
    clock.advance(20); // past the pause and even the longest hold
    coordinator->tick();
    EXPECT_TRUE(speech->utterances().empty());
    EXPECT_TRUE(policy->hasPendingDescription());

    speech->setSpeaking(false);
    coordinator->tick();
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{"Held words.", true}}));
}

TEST_F(MeetingAwareTest, SwitchingTheFeatureOffWhileSpeakingReleasesOnceSilent) {
    speech->setSpeaking(true);
    coordinator->setMeetingAwareSpeechEnabled(false);
    coordinator->tick();
    // With the feature off but speech still playing, the held words wait for silence; the later
    // tick speaks them exactly once.
    EXPECT_TRUE(speech->utterances().empty());
    speech->setSpeaking(false);
    coordinator->tick();
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{"Held words.", true}}));
    coordinator->tick();
    EXPECT_EQ(speech->utterances().size(), 1u);
}

// A manual describe of the picture a held description is about says it already: the
// held one is dropped rather than said again. Of another picture, it stays held.
struct ManualDescribeCase {
    const char* name;
    std::optional<CapturedFrame> pictureThen; // none: unchanged, so the cache is replayed
    // Whether the policy still holds the automatic description after the manual describe.
    bool stillHeld;
    std::size_t heldWordsSpoken; // by the replay, or by the release afterwards
};

class HeldDescriptionAndManualDescribeTest
    : public MeetingAwareTest,
      public ::testing::WithParamInterface<ManualDescribeCase> {};

TEST_P(HeldDescriptionAndManualDescribeTest, OnlyTheSamePictureDropsTheHeldDescription) {
    const ManualDescribeCase& c = GetParam();
    // Another verbosity than the automatic one, so the picture is described anew.
    const VerbosityLevel verbosity =
        c.pictureThen ? VerbosityLevel::detailed : VerbosityLevel::standard;
    if (c.pictureThen)
        source->setFrame(c.pictureThen);
    auto manual = describeInBackground(verbosity);
    if (c.pictureThen) {
        // Call 1 was the automatic describe from SetUp, so the manual one is call 2.
        ASSERT_TRUE(describer->waitForCalls(2));
        describer->release("Asked-for words.");
    }
    manual.get();
    EXPECT_EQ(policy->hasPendingDescription(), c.stillHeld);

    activity->setActivity(false, 0);
    coordinator->tick();
    clock.advance(20);
    coordinator->tick();
    // After the manual describe, a pause and 20 s of ticks release whatever is still held.
    EXPECT_EQ(speech->count("Held words."), c.heldWordsSpoken);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, HeldDescriptionAndManualDescribeTest,
    ::testing::Values(ManualDescribeCase{"SamePictureReplayed", std::nullopt, false, 1},
                      ManualDescribeCase{"SamePictureDescribedAnew", greyFrame(0.2, 5), false, 0},
                      ManualDescribeCase{"AnotherPicture", greyFrame(0.9, 6), true, 1}),
    [](const ::testing::TestParamInfo<ManualDescribeCase>& info) { return info.param.name; });

TEST_F(MeetingAwareTest, DuckedDescriptionsAreSpokenWithTheVolumeLogged) {
    // Automatic describes are turned off first, which drops the description held by SetUp, then
    // the mode is set to duck and automatic describes are turned back on.
    coordinator->setAutoDescribeOnChange(false);
    auto configuration = policy->configuration();
    configuration.mode = SpeechActivityPolicy::Mode::duck;
    policy->setConfiguration(configuration);
    coordinator->setAutoDescribeOnChange(true);
    source->setFrame(greyFrame(0.9, 2));
    coordinator->tick();
    describer->release("Quiet words.");
    ASSERT_TRUE(waitUntil([&] { return speech->count("Quiet words.") == 1; }));
    // Ducking speaks at once but logs the reduced volume, formatted as 0.35 by shortestDouble.
    EXPECT_TRUE(recordLog.contains("meetingAwareSpeech release duckedVolume=0.35"));
}

// A hidden window gives no new pictures: that is said once, a describe says it again
// instead of replaying the old picture, and once shown the window is described anew,
// also with automatic descriptions off.
TEST_F(WatchingTest, AHiddenWindowIsSaidOnceAndDescribedAgainWhenShown) {
    const std::string hidden = WatchCoordinator::sharedWindowHiddenMessage;
    startWatching(greyFrame(0.2, 1));
    coordinator->tick();
    // Hiding twice announces once; the second utterance of the message comes from describeNow,
    // which throws instead of replaying the old picture.
    source->setShown(false);
    source->setShown(false);
    EXPECT_THROW(coordinator->describeNow(VerbosityLevel::standard, OCRGrounding::on),
                 OrvantaError);
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{hidden, false}, {hidden, true}}));
    EXPECT_EQ(describer->callCount(), 0u);

    source->setShown(true);
    coordinator->tick(); // still the picture from before: nothing yet
    EXPECT_EQ(describer->callCount(), 0u);
    // A fresh capture of the hidden-then-shown window is described although automatic describes
    // are off, and only that one capture is.
    source->setFrame(greyFrame(0.2, 2)); // the same slide, captured anew
    coordinator->tick();
    ASSERT_TRUE(describer->waitForCalls(1));
    describer->release("The slide again.");
    ASSERT_TRUE(waitUntil([&] { return speech->count("The slide again.") == 1; }));
    source->setFrame(greyFrame(0.2, 3));
    coordinator->tick();
    EXPECT_EQ(describer->callCount(), 1u); // once, as promised

    // Watching a window that is hidden already says so at the start.
    coordinator->stop();
    source->setShown(false);
    coordinator->start(target);
    // Two earlier announcements plus the one made when watching starts on a hidden window.
    EXPECT_EQ(speech->count(hidden), 3u);
}

TEST_F(WatchingTest, AStalledWatchIsClosedOnceAndOnlyAfterATick) {
    startWatching();
    clock.advance(100);
    coordinator->checkForStalledWatch(); // never ticked: never stalled
    EXPECT_EQ(coordinator->state(), State::watching(target));

    coordinator->tick();
    clock.advance(5);
    coordinator->checkForStalledWatch(); // exactly the interval: not yet
    EXPECT_EQ(coordinator->state(), State::watching(target));
    // At 5.1 s past the last tick the interval is exceeded; checking twice still closes the watch
    // and announces only once.
    clock.advance(0.1);
    coordinator->checkForStalledWatch();
    coordinator->checkForStalledWatch();
    EXPECT_EQ(coordinator->state(), State::idle());
    EXPECT_EQ(speech->count(WatchCoordinator::sharedWindowClosedMessage), 1u);
    EXPECT_EQ(debugLog.count("watchStalled"), 1u);
    EXPECT_EQ(stateLog().back(), State::idle());
}

TEST_F(WatchingTest, TheWatchdogTimerAnnouncesAStallByItself) {
    auto configuration = defaultConfiguration();
    configuration.watchdogInterval = WatchCoordinator::Seconds(0.1); // checked every 0.1 s
    build(configuration);
    startWatching();
    coordinator->tick();
    // Nothing here calls checkForStalledWatch, so only the watchdog timer can notice the stall;
    // waitUntil polls for it.
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] {
        return coordinator->state() == State::idle() &&
               speech->count(WatchCoordinator::sharedWindowClosedMessage) == 1;
    }));
    EXPECT_EQ(debugLog.count("watchStalled"), 1u);
    // Closing a stalled watch also clears the current target.
    EXPECT_FALSE(coordinator->currentTarget());
    EXPECT_EQ(speech->utterances(),
              (std::vector<Utterance>{{WatchCoordinator::sharedWindowClosedMessage, false}}));
}

TEST_F(WatchingTest, DescribesHungOnTheDaemonDoNotSilenceTheWatchdog) {
    auto configuration = defaultConfiguration();
    configuration.watchdogInterval = WatchCoordinator::Seconds(0.1);
    build(configuration);
    // Describe tasks stuck on a hung daemon hold every worker of the shared pool.
    std::promise<void> daemonAnswers;
    std::shared_future<void> answered = daemonAnswers.get_future().share();
    // Sixteen tasks block the shared pool until the promise is set, and the watchdog is still
    // expected to announce the stall.
    for (int i = 0; i < 16; ++i)
        ThreadPool::shared().post([answered] { answered.wait(); });
    startWatching();
    coordinator->tick();
    clock.advance(1);
    bool announced = waitUntil([&] {
        return coordinator->state() == State::idle() &&
               speech->count(WatchCoordinator::sharedWindowClosedMessage) == 1;
    });
    // The blocked tasks are released before the expectations run, so the shared pool is never left
    // stuck for later tests.
    daemonAnswers.set_value();
    EXPECT_TRUE(announced);
    EXPECT_EQ(debugLog.count("watchStalled"), 1u);
}

TEST_F(WatchingTest, AClosedWindowIsAnnouncedOnce) {
    startWatching();
    auto describe = describeInBackground();
    ASSERT_TRUE(describer->waitForCalls(1));
    // Ending capture twice closes the watch and announces the closure once.
    source->endCapture();
    source->endCapture();
    EXPECT_EQ(coordinator->state(), State::idle());
    EXPECT_EQ(debugLog.count("windowClosed"), 1u);
    EXPECT_EQ(speech->utterances(),
              (std::vector<Utterance>{{WatchCoordinator::sharedWindowClosedMessage, false}}));
    EXPECT_EQ(speech->stopCount(), 1); // closure leaves speech alone (the 1 is start's stop)
    describer->release("Late.");
    // The describe in flight when the window closed is cancelled, so its late words are never
    // returned.
    EXPECT_THROW(describe.get(), CancellationError);

    // A new watch can be closed again.
    startWatching();
    source->endCapture();
    EXPECT_EQ(speech->count(WatchCoordinator::sharedWindowClosedMessage), 2u);
}

TEST_F(WatchingTest, TheMostRecentTickFrameIsWhatGetsFrozen) {
    startWatching(greyFrame(0.2, 1));
    coordinator->tick();
    // The frozen frame carries the timestamp of the last frame a tick saw, here 1.
    EXPECT_EQ(coordinator->freezeFrameForQuestion().capturedAt, 1);
}

} // namespace
} // namespace orvanta::testing
