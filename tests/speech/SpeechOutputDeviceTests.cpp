/*
 * Tests how the spatial speech output picks, stores and follows an audio output device, and how it
 * rebuilds its engine when devices or the selection change. The selector, store and sort tests
 * call those pieces directly. The other tests use SpeechOutputFixture, where each make() builds a
 * fresh output on a new fake engine while the synthesizer, provider and scheduler stay shared
 * within the test. Time passes only when a test calls scheduler.runAll(), and work entered into
 * the output's queue is observed after output->bookkeeping(), so most steps pair the two. Log
 * lines and delays are asserted as exact values: 0.0 for a selection change, 0.5 for device events
 * and 0.2 for an invalid format.
 */
#include "SpeechOutputFixture.hpp"

#include "OrvantaKit/speech/SpeechOutputDeviceStore.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using testing::endMarker;
using testing::FakeAudioEngine;
using testing::FakeDeviceProvider;
using testing::FakeSynthesizer;
using testing::makeBuffer;
using testing::ManualScheduler;
using testing::SpeechOutputFixture;

// These match the fixture's two devices. sink.a is the system default with ID 1, and sink.b has ID
// 2.
const AudioOutputDevice alpha{"sink.a", "Alpha"};
const AudioOutputDevice beta{"sink.b", "Beta"};

// resolve returns the asked device when it is listed, and otherwise the system default with the
// flag set to true. For example, asking for "gone" among {alpha, beta} with default alpha gives
// {alpha, true}, while asking for the default itself gives {alpha, false}. Without a default, the
// result is nullopt.
TEST(SpeechOutputDeviceSelectorTest, ResolvesTheAskedDeviceElseTheDefault) {
    SpeechOutputDeviceSelector selector;
    auto x = SpeechOutputDeviceSelection::device("sink.b");
    auto missing = SpeechOutputDeviceSelection::device("gone");
    auto system = SpeechOutputDeviceSelection::systemDefault();
    EXPECT_EQ(selector.resolve(x, {alpha, beta}, alpha),
              (SpeechOutputDeviceResolution{beta, false}));
    EXPECT_EQ(selector.resolve(missing, {alpha, beta}, alpha),
              (SpeechOutputDeviceResolution{alpha, true}));
    EXPECT_EQ(selector.resolve(system, {alpha, beta}, alpha),
              (SpeechOutputDeviceResolution{alpha, false}));
    EXPECT_EQ(selector.resolve(missing, {alpha}, std::nullopt), std::nullopt);
    EXPECT_EQ(selector.resolve(system, {alpha}, std::nullopt), std::nullopt);
}

// UIDs are trimmed of whitespace, and a blank or absent UID means the system default. Saving the
// default removes the key instead of storing an empty string.
TEST(SpeechOutputDeviceStoreTest, BlankUIDsMeanTheSystemDefaultAndRemoveTheKey) {
    EXPECT_TRUE(SpeechOutputDeviceSelection::fromDeviceUID("  \n").isSystemDefault());
    EXPECT_TRUE(SpeechOutputDeviceSelection::fromDeviceUID(std::nullopt).isSystemDefault());
    EXPECT_EQ(SpeechOutputDeviceSelection::fromDeviceUID(" sink.a ").deviceUID(), "sink.a");

    auto settings = SettingsStore::inMemory();
    SpeechOutputDeviceStore store(settings);
    EXPECT_TRUE(store.load().isSystemDefault());
    store.save(SpeechOutputDeviceSelection::device("sink.b"));
    EXPECT_EQ(settings->stringValue("orvanta.speech.outputDeviceUID"), "sink.b");
    EXPECT_EQ(store.load(), SpeechOutputDeviceSelection::device("sink.b"));
    store.save(SpeechOutputDeviceSelection::systemDefault());
    EXPECT_FALSE(settings->contains("orvanta.speech.outputDeviceUID"));
}

// "Alpha" and "alpha" compare equal when case is ignored, so the sort keeps uid 1 before uid 2 as
// they were given. "beta" then sorts ahead of "Gamma" despite the capital G.
TEST(SpeechOutputDeviceSortTest, SortsByNameIgnoringCaseAndKeepsEqualNamesInOrder) {
    std::vector<AudioOutputDevice> devices{
        {"3", "beta"}, {"1", "Alpha"}, {"2", "alpha"}, {"4", "Gamma"}};
    sortDevicesByName(devices);
    std::vector<std::string> order;
    for (auto& device : devices)
        order.push_back(device.uid);
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "4"}));
}

class DeviceChangeTest : public SpeechOutputFixture {};

// Each make() logs how it resolved: a listed device is selected, and a missing one falls back to
// the default. With no default at all, the absence is logged and the output has no current device.
TEST_F(DeviceChangeTest, DeviceChoiceLogsSelectionFallbackAndAbsence) {
    make(SpeechOutputDeviceSelection::device("sink.b"));
    EXPECT_TRUE(logged("outputDeviceselected uid=sink.b name=Beta"));
    make(SpeechOutputDeviceSelection::device("gone"));
    EXPECT_TRUE(logged("outputDevicefallback uid=sink.a name=Alpha"));
    provider->systemDefault.reset();
    auto output = make();
    EXPECT_TRUE(logged("outputDeviceUnavailable noSystemDefault"));
    EXPECT_EQ(output->currentOutputDevice(), std::nullopt);
}

TEST_F(DeviceChangeTest, AFailedSetFallsBackToTheSystemDefaultOnce) {
    // ID 2 is sink.b's ID, so setting sink.b fails with -17. The output logs the failure and falls
    // back to the default, alpha. The second output shows that a UID with no ID at all is logged
    // as unavailable.
    configureEngine = [](FakeAudioEngine& e) { e.failingDevices = {2}; };
    auto output = make(SpeechOutputDeviceSelection::device("sink.b"));
    EXPECT_TRUE(logged("outputDeviceSetFailed uid=sink.b status=-17"));
    EXPECT_TRUE(logged("outputDeviceFallbackAfterSetFailure uid=sink.a name=Alpha"));
    EXPECT_EQ(output->currentOutputDevice(), alpha);

    provider->ids.erase("sink.b");
    auto second = make(SpeechOutputDeviceSelection::device("sink.b"));
    EXPECT_TRUE(logged("outputDeviceIDUnavailable uid=sink.b"));
}

TEST_F(DeviceChangeTest, ListenerFailuresAreLoggedAndRemovedListenersOnlyWhenInstalled) {
    provider->defaultListenerStatus = -3;
    auto output = make();
    EXPECT_TRUE(logged("defaultOutputDeviceListenerFailed status=-3"));
    // Destroying the output removes its listeners. defaultListenerStatus -3 made the default
    // listener fail to install, so only one removal is counted.
    output.reset();
    EXPECT_EQ(provider->removedListeners, 1); // only the list listener was installed
}

TEST_F(DeviceChangeTest, SelectionChangesRebuildAtOnceButTheSameSelectionDoesNothing) {
    auto output = make();
    // Choosing the selection already in use schedules nothing. A different selection schedules a
    // rebuild with delay 0.0, which takes effect only once the scheduler runs it.
    output->setOutputDeviceSelection(SpeechOutputDeviceSelection::systemDefault());
    EXPECT_TRUE(scheduler.delays().empty());
    output->setOutputDeviceSelection(SpeechOutputDeviceSelection::device("sink.b"));
    EXPECT_EQ(scheduler.delays(), std::vector<double>{0.0});
    scheduler.runAll();
    EXPECT_EQ(output->currentOutputDevice(), beta);
    EXPECT_TRUE(logged("deviceChanged -> engineRebuilt out=48000Hz/2ch"));
}

TEST_F(DeviceChangeTest, DeviceEventsAreDebouncedIntoOneRebuild) {
    auto output = make();
    // Two default-change events and one engine configuration change collapse into a single rebuild
    // delayed 0.5 s, which resets the engine exactly once. The handler is copied out through
    // locked() and called unlocked, so the engine lock is free while it runs.
    provider->fireDefaultChanged();
    provider->fireDefaultChanged();
    engine->locked([&] { return engine->configurationChanged; })();
    output->bookkeeping();
    EXPECT_EQ(scheduler.delays(), std::vector<double>{0.5});
    scheduler.runAll();
    output->bookkeeping();
    engine->locked([&] { EXPECT_EQ(engine->resetCount, 1); });
    provider->fireDefaultChanged(); // a new event after the rebuild schedules anew
    output->bookkeeping();
    EXPECT_EQ(scheduler.delays(), std::vector<double>{0.5});
}

TEST_F(DeviceChangeTest, AnotherSinkComingOrGoingRebuildsOnlyWhenTheResolvedDeviceChanges) {
    const AudioOutputDevice gamma{"sink.c", "Gamma"};
    // Each case builds a fresh output, changes the provider's devices under its mutex and fires a
    // list event, plus a default event when asked. It then counts engine resets across one 0.5 s
    // debounce round.
    struct Case {
        const char* name;
        SpeechOutputDeviceSelection selection;
        std::function<void(FakeDeviceProvider&)> change;
        bool alsoDefaultEvent;
        int rebuilds;
    };
    // Each case's expected count comes from the resolved device. Adding gamma or dropping beta
    // leaves alpha resolved, so no rebuild happens. Dropping the chosen beta moves the resolution
    // to alpha, and adding the missing sink.c moves it from alpha to gamma, so each of those
    // rebuilds once. A default event rebuilds even when the resolved device stays the same.
    const Case cases[] = {
        {"unrelated sink added", SpeechOutputDeviceSelection::systemDefault(),
         [&](FakeDeviceProvider& p) { p.devices.push_back(gamma); }, false, 0},
        {"unrelated sink removed", SpeechOutputDeviceSelection::device("sink.a"),
         [](FakeDeviceProvider& p) {
             std::erase(p.devices, AudioOutputDevice{"sink.b", "Beta"});
         },
         false, 0},
        {"chosen sink removed", SpeechOutputDeviceSelection::device("sink.b"),
         [](FakeDeviceProvider& p) {
             std::erase(p.devices, AudioOutputDevice{"sink.b", "Beta"});
         },
         false, 1},
        {"chosen sink back", SpeechOutputDeviceSelection::device("sink.c"),
         [&](FakeDeviceProvider& p) {
             p.devices.push_back(gamma);
             p.ids["sink.c"] = 3;
         },
         false, 1},
        {"with a default change", SpeechOutputDeviceSelection::systemDefault(),
         [&](FakeDeviceProvider& p) { p.devices.push_back(gamma); }, true, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto output = make(test.selection);
        // Clears anything scheduled during make(), so delays() afterwards shows only what the
        // device events scheduled.
        scheduler.runAll();
        int resetsBefore = engine->locked([&] { return engine->resetCount; });
        {
            std::lock_guard lock(provider->mutex);
            test.change(*provider);
        }
        provider->fireListChanged();
        if (test.alsoDefaultEvent)
            provider->fireDefaultChanged();
        output->bookkeeping();
        EXPECT_EQ(scheduler.delays(), std::vector<double>{0.5});
        scheduler.runAll();
        output->bookkeeping();
        EXPECT_EQ(engine->locked([&] { return engine->resetCount; }) - resetsBefore, test.rebuilds);
        SetUp(); // the devices as they were
    }
}

TEST_F(DeviceChangeTest, AnInvalidOutputFormatDefersTheRebuild) {
    // A 0 Hz, 0 ch hardware format counts as invalid, so the rebuild is logged as deferred and
    // retried after 0.2 s. Once the format becomes 44100 Hz mono, the retry succeeds, and the
    // output logs that pan has no effect on a single channel.
    configureEngine = [](FakeAudioEngine& e) { e.hardwareFormat = AudioFormat{0, 0, 1, true, {}}; };
    auto output = make();
    EXPECT_TRUE(logged("engineRebuildDeferred invalidOut=0Hz/0ch"));
    EXPECT_EQ(scheduler.delays(), std::vector<double>{0.2});
    engine->locked([&] { engine->hardwareFormat = AudioFormat{44100, 1, 1, true, {}}; });
    scheduler.runAll();
    output->bookkeeping();
    EXPECT_TRUE(logged("monoOutput panIneffective"));
    EXPECT_TRUE(logged("deviceChanged -> engineRebuilt out=44100Hz/1ch"));
}

// Three texts are queued, and "one" has received audio when the device changes. After the rebuild,
// "one" is written again as the second utterance, with "two" and "three" still pending and no
// buffer counted. The finished callback has not run yet.
TEST_F(DeviceChangeTest, ARebuildSpeaksTheCurrentUtteranceAgainAheadOfTheQueue) {
    auto output = make();
    output->speak("one", SpeechQueueing::enqueue);
    output->speak("two", SpeechQueueing::enqueue);
    output->speak("three", SpeechQueueing::enqueue);
    synthesizer->deliver(0, makeBuffer(100));
    output->setVolume(150);
    output->setOutputDeviceSelection(SpeechOutputDeviceSelection::device("sink.b"));
    scheduler.runAll();
    output->bookkeeping();

    auto utterances = synthesizer->utterances();
    ASSERT_EQ(utterances.size(), 2u);
    EXPECT_EQ(utterances[1].text, "one");
    auto state = output->bookkeeping();
    EXPECT_EQ(state.pendingRequestCount, 2u); // two, three behind it
    EXPECT_EQ(state.pendingSpeechBufferCount, 0);
    EXPECT_EQ(finishedCount, 0);
    engine->locked([&] {
        // 3.52 dB is 20·log10(1.5), the expected gain for volume 150.
        EXPECT_NEAR(engine->gainDecibels, 3.52, 0.01); // volume re-applied
        EXPECT_EQ(engine->pans.at(AudioPlayer::speech), -1.0f);
    });

    // Ends utterances 1 to 3 in turn: the re-spoken "one", then "two" and "three" as each is
    // written. The bookkeeping call after each end lets the output write the next utterance, and
    // the finished callback fires once, after the whole queue.
    for (std::size_t index = 1; index < 4; ++index) {
        synthesizer->deliver(index, endMarker());
        output->bookkeeping();
    }
    auto texts = synthesizer->utterances();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2].text, "two");
    EXPECT_EQ(texts[3].text, "three");
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(DeviceChangeTest, ARebuildAlsoSpeaksAgainWhatWasStillPlaying) {
    // Synthesis of "one" is done, its buffers are still playing; "two" is synthesizing.
    auto output = make();
    output->speak("one", SpeechQueueing::enqueue);
    output->speak("two", SpeechQueueing::enqueue);
    // The first two deliveries give "one" its audio and then its end marker, and "two" becomes
    // utterance 1 and gets audio before the default-change event. The rebuild then writes "one"
    // again as utterance 2, which leaves "two" as the single pending request.
    synthesizer->deliver(0, makeBuffer(100));
    synthesizer->deliver(0, endMarker());
    output->bookkeeping(); // "two" is written once "one" is done
    synthesizer->deliver(1, makeBuffer(100));
    provider->fireDefaultChanged();
    output->bookkeeping();
    scheduler.runAll();
    output->bookkeeping();

    auto utterances = synthesizer->utterances();
    ASSERT_EQ(utterances.size(), 3u);
    EXPECT_EQ(utterances[2].text, "one");
    EXPECT_EQ(output->bookkeeping().pendingRequestCount, 1u);
    EXPECT_TRUE(output->isSpeaking());
}

TEST_F(DeviceChangeTest, ARebuildWhenIdleStaysIdle) {
    // With nothing queued, a rebuild writes no utterance and does not report speech finished.
    auto output = make();
    output->setOutputDeviceSelection(SpeechOutputDeviceSelection::device("sink.b"));
    scheduler.runAll();
    output->bookkeeping();
    EXPECT_TRUE(synthesizer->utterances().empty());
    EXPECT_FALSE(output->isSpeaking());
    EXPECT_EQ(finishedCount, 0);
}

TEST_F(DeviceChangeTest, SpeechWaitsTenSecondsForALostOutputThenEndsWithTheReason) {
    auto output = make();
    output->speak("one", SpeechQueueing::enqueue);
    synthesizer->deliver(0, makeBuffer(100));
    output->bookkeeping();
    // The sound server goes away: no format to connect to until it returns.
    engine->locked([&] { engine->hardwareFormat = AudioFormat{0, 0, 1, true, {}}; });
    engine->locked([&] { return engine->configurationChanged; })();
    // Each round adds the delays waiting in the scheduler and runs them, until the finished
    // callback fires. The output must give up after between 10 and 11.5 simulated seconds, and the
    // 30 s cap stops the loop if it never does.
    double waited = 0;
    while (waited < 30) {
        output->bookkeeping(); // the queue has run what was entered
        if (finishedCount != 0)
            break;
        for (double delay : scheduler.delays())
            waited += delay;
        scheduler.runAll();
    }
    output->bookkeeping();
    EXPECT_EQ(finishedCount, 1);
    EXPECT_GE(waited, 10.0);
    EXPECT_LT(waited, 11.5);
    EXPECT_FALSE(output->isSpeaking());
    EXPECT_EQ(output->lastError(),
              "No sound output: the sound server did not come back within 10 seconds");

    // Once an output is back, the next text is spoken as usual.
    engine->locked([&] { engine->hardwareFormat = AudioFormat{48000, 2, 1, true, {}}; });
    // With a valid format restored, running the pending retry rebuilds the engine, and a new speak
    // starts at once.
    scheduler.runAll();
    output->speak("two", SpeechQueueing::enqueue);
    EXPECT_TRUE(output->isSpeaking());
    EXPECT_TRUE(logged("deviceChanged -> engineRebuilt out=48000Hz/2ch"));
}

} // namespace
} // namespace orvanta
