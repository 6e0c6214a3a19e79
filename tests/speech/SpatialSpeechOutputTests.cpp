/*
 * Drives SpatialSpeechOutput through SpeechOutputFixture. The fixture's fake synthesizer, fake
 * audio engine and log lines let a test deliver synthesized buffers by hand, complete scheduled
 * buffers one at a time, and inspect what was connected, panned, scheduled and logged.
 * `bookkeeping()` reads the output's counters; as the tests' own comments say, it is also called
 * to let deliveries and completions be handled before a check. `activeGeneration` and
 * `speechPlaybackEpoch` tie synthesizer events and buffer completions to the utterance that was
 * current, which the interrupt and stop tests depend on.
 */
#include "SpeechOutputFixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace orvanta {
namespace {

using testing::endMarker;
using testing::FakeAudioEngine;
using testing::FakeDeviceProvider;
using testing::FakeSynthesizer;
using testing::makeBuffer;
using testing::ManualScheduler;
using testing::SpeechOutputFixture;

class SpatialSpeechOutputTest : public SpeechOutputFixture {};

TEST_F(SpatialSpeechOutputTest, ConstructionConnectsTheGraphPansLeftAndStartsNothing) {
    auto output = make();
    engine->locked([&] {
        // Construction attaches four nodes, sets the gain stage to the hardware format and
        // connects the earcon player at 44.1 kHz mono. The speech player stays unconnected until
        // buffers arrive.
        EXPECT_EQ(engine->attached.size(), 4u);
        EXPECT_EQ(engine->gainStageFormat, engine->hardwareFormat);
        EXPECT_EQ(engine->connections.at(AudioPlayer::earcon), AudioFormat::standard(44100, 1));
        EXPECT_FALSE(engine->connections.contains(AudioPlayer::speech));
        EXPECT_EQ(engine->pans.at(AudioPlayer::speech), -1.0f);
        EXPECT_EQ(engine->pans.at(AudioPlayer::earcon), -1.0f);
        // Device 1 is selected and the engine is not started; starting waits until there is
        // something to play.
        EXPECT_EQ(engine->currentDevice, 1u);
        EXPECT_EQ(engine->startCount, 0);
    });
    EXPECT_TRUE(output->panLeft());
    EXPECT_TRUE(logged("outputDeviceselected uid=sink.a name=Alpha"));
    output->setPanLeft(false);
    // Turning pan-left off moves the speech player to the centre, 0.
    engine->locked([&] { EXPECT_EQ(engine->pans.at(AudioPlayer::speech), 0.0f); });
}

TEST_F(SpatialSpeechOutputTest, BlankTextDoesNothingEvenWhenInterrupting) {
    auto output = make();
    output->speak("first", SpeechQueueing::enqueue);
    // Text that is only spaces, newline and tab is dropped before the interrupt takes effect. So
    // the synthesizer is not stopped, "first" stays current and only one request is logged.
    output->speak(" \n\t ", SpeechQueueing::interrupt);
    EXPECT_EQ(synthesizer->stopCount(), 0);
    EXPECT_EQ(output->bookkeeping().currentUtterance, "first");
    auto lines = logs();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto& line) { return line.starts_with("speakRequested"); }),
              1);
}

TEST_F(SpatialSpeechOutputTest, LongTextsAreLoggedShortened) {
    auto output = make();
    std::string eighty(80, 'a');
    std::string eightyOne = std::string(80, 'b') + "c";
    output->speak("  " + eighty + "  ", SpeechQueueing::enqueue);
    output->speak(eightyOne, SpeechQueueing::interrupt);
    EXPECT_TRUE(logged("speakRequested interrupting=false text=" + eighty));
    // The logged text is trimmed. 80 characters are logged whole, while 81 become the first 77
    // plus "...", again 80 in all.
    EXPECT_TRUE(logged("speakRequested interrupting=true text=" + std::string(77, 'b') + "..."));
}

TEST_F(SpatialSpeechOutputTest, TwoRequestsPlayInOrderAndFinishOnceAfterTheLastBuffer) {
    auto output = make();
    output->speak("a", SpeechQueueing::enqueue);
    output->speak("b", SpeechQueueing::enqueue);
    EXPECT_TRUE(output->isSpeaking());
    EXPECT_EQ(synthesizer->utterances().size(), 1u); // b waits for a's synthesis

    synthesizer->deliver(0, makeBuffer(100));
    synthesizer->deliver(0, endMarker());
    output->bookkeeping(); // the deliveries have been handled
    // Only after a's end marker is handled does b's synthesis begin, at index 1.
    ASSERT_EQ(synthesizer->utterances().size(), 2u);
    EXPECT_EQ(synthesizer->utterances()[1].text, "b");
    synthesizer->deliver(1, makeBuffer(100));
    synthesizer->deliver(1, endMarker());
    // One buffer per utterance is pending; end markers are not counted.
    EXPECT_EQ(output->bookkeeping().pendingSpeechBufferCount, 2);
    EXPECT_TRUE(output->isSpeaking());

    engine->completeNext(AudioPlayer::speech);
    EXPECT_EQ(output->bookkeeping().pendingSpeechBufferCount, 1);
    EXPECT_EQ(finishedCount, 0);
    engine->completeNext(AudioPlayer::speech);
    output->bookkeeping();
    // Finished fires once, after the last pending buffer completes, not once per utterance.
    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(output->isSpeaking());
    engine->locked([&] {
        EXPECT_EQ(engine->connections.at(AudioPlayer::speech), AudioFormat::standard(22050, 1));
        // The engine was started once for both utterances.
        EXPECT_EQ(engine->startCount, 1);
    });
}

TEST_F(SpatialSpeechOutputTest, InterruptingDropsTheOldUtteranceAndIgnoresItsLateEvents) {
    auto output = make();
    output->speak("a", SpeechQueueing::enqueue);
    synthesizer->deliver(0, makeBuffer(100));
    synthesizer->deliver(0, makeBuffer(100));
    auto before = output->bookkeeping();

    output->speak("b", SpeechQueueing::interrupt);
    auto after = output->bookkeeping();
    // The interrupt stops the synthesizer once, bumps the epoch, and clears the pending buffers,
    // so none of a's completions can count.
    EXPECT_EQ(after.activeGeneration, before.activeGeneration + 2); // stop, then b
    EXPECT_EQ(after.speechPlaybackEpoch, before.speechPlaybackEpoch + 1);
    EXPECT_EQ(after.pendingSpeechBufferCount, 0);
    EXPECT_EQ(synthesizer->stopCount(), 1);

    // a's late buffer (old generation) and a's completions (old epoch) change nothing.
    synthesizer->deliver(0, makeBuffer(100));
    synthesizer->deliver(0, endMarker());
    EXPECT_EQ(output->bookkeeping().pendingSpeechBufferCount, 0);
    // Events still addressed to index 0 change neither the count nor the current utterance.
    EXPECT_EQ(output->bookkeeping().currentUtterance, "b");

    synthesizer->deliver(1, makeBuffer(100));
    synthesizer->deliver(1, endMarker());
    output->bookkeeping();
    engine->completeNext(AudioPlayer::speech);
    // A completion with nothing pending leaves the count at 0.
    engine->completeNext(AudioPlayer::speech); // nothing left: no negative count
    auto done = output->bookkeeping();
    EXPECT_EQ(done.pendingSpeechBufferCount, 0);
    // Only b finishes; the interrupted a never reports finished.
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(SpatialSpeechOutputTest, StopSpeakingIsImmediateAndSilentAboutCompletion) {
    auto output = make();
    output->speak("a", SpeechQueueing::enqueue);
    synthesizer->deliver(0, makeBuffer(100));
    output->stopSpeaking();
    EXPECT_FALSE(output->isSpeaking());
    output->bookkeeping(); // lets the dropped buffer's completion arrive
    // A buffer dropped by stopSpeaking completes without counting as a finish.
    EXPECT_EQ(finishedCount, 0);
    engine->locked([&] { EXPECT_FALSE(engine->playing.contains(AudioPlayer::speech)); });
}

TEST_F(SpatialSpeechOutputTest, AnUtteranceWithOnlyTheEndMarkerStillFinishes) {
    auto output = make();
    output->speak("a", SpeechQueueing::enqueue);
    // With no buffers at all, the end marker alone finishes the utterance.
    synthesizer->deliver(0, endMarker());
    output->bookkeeping();
    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(output->isSpeaking());
}

TEST_F(SpatialSpeechOutputTest, RateVoiceAndVolumeApplyToLaterUtterances) {
    synthesizer->voices = {{"gmw/en-US", "English (America)", "en-us", {}},
                           {"gmw/en", "English (Great Britain)", "en-gb", {}},
                           {"roa/fr", "French", "fr-fr", {}}};
    synthesizer->range = {0.1f, 0.5f, 1.0f};
    auto output = make();
    output->setRateMultiplier(3.0f);
    // The multiplier is clamped to 2.0. The range's middle value, 0.5, acts as the base rate and
    // its last value, 1.0, as the cap, as the expected rates show.
    EXPECT_EQ(output->rateMultiplier(), 2.0f);
    output->setVolume(50);
    output->speak("a", SpeechQueueing::enqueue);
    output->setRateMultiplier(1.0f);
    // Surrounding spaces are trimmed, so b gets "roa/fr".
    output->setVoiceIdentifier("  roa/fr ");
    output->speak("b", SpeechQueueing::enqueue);
    synthesizer->deliver(0, endMarker());
    output->setVoiceIdentifier("missing/voice");
    output->speak("c", SpeechQueueing::enqueue);
    // c was requested after the unknown voice was set; the end of b's synthesis starts c, which
    // gets no voice identifier.
    synthesizer->deliver(1, endMarker());
    output->bookkeeping();

    auto utterances = synthesizer->utterances();
    ASSERT_EQ(utterances.size(), 3u);
    EXPECT_EQ(utterances[0].rate, 1.0f);                   // 0.5 x 2.0, capped at the maximum 1.0
    EXPECT_EQ(utterances[0].voiceIdentifier, "gmw/en-US"); // the locale's first voice, sorted
    // A volume of 50 percent reaches the utterance as 0.5.
    EXPECT_EQ(utterances[0].volume, 0.5f);
    EXPECT_EQ(utterances[1].rate, 0.5f);
    EXPECT_EQ(utterances[1].voiceIdentifier, "roa/fr");
    EXPECT_EQ(utterances[2].voiceIdentifier, std::nullopt); // unknown voice: synthesizer's own
}

TEST_F(SpatialSpeechOutputTest, VolumeMapsToPlayerVolumeGainAndLimiter) {
    struct Case {
        float percent;
        float playerVolume;
        float decibels;
        bool bypassed;
    };
    auto output = make();
    for (Case c :
         {Case{200, 1.0f, 6.02f, false}, Case{75, 0.75f, 0, true}, Case{250, 1.0f, 7.96f, false},
          Case{125, 1.0f, 1.94f, false}, Case{100, 1.0f, 0, true}, Case{176, 1.0f, 6.02f, false}}) {
        output->setVolume(c.percent);
        engine->locked([&] {
            EXPECT_EQ(engine->volumes.at(AudioPlayer::speech), c.playerVolume) << c.percent;
            EXPECT_EQ(engine->volumes.at(AudioPlayer::earcon), c.playerVolume) << c.percent;
            EXPECT_NEAR(engine->gainDecibels, c.decibels, 0.01) << c.percent;
            EXPECT_EQ(engine->limiterBypassed, c.bypassed) << c.percent;
        });
    }
    // 176 is applied and reported as 200.
    EXPECT_EQ(output->volume(), 200.0f); // 176 snapped
}

TEST_F(SpatialSpeechOutputTest, EarconsCutEachOtherAndLeaveSpeechAlone) {
    auto output = make();
    output->speak("a", SpeechQueueing::enqueue);
    synthesizer->deliver(0, makeBuffer(100));
    auto before = output->bookkeeping();
    output->playChangeEarcon();
    output->playAcknowledgmentSound();
    auto after = output->bookkeeping();
    EXPECT_EQ(after.pendingSpeechBufferCount, before.pendingSpeechBufferCount);
    EXPECT_TRUE(output->isSpeaking());
    engine->locked([&] {
        EXPECT_EQ(engine->stopPlayerCount[AudioPlayer::earcon], 2);
        // Each earcon stops the earcon player first, which explains the two stops. Only the
        // 3528-frame acknowledgment remains queued, and speech is never stopped.
        EXPECT_EQ(engine->scheduled[AudioPlayer::earcon].size(), 1u); // the second cut the first
        EXPECT_EQ(engine->scheduled[AudioPlayer::earcon][0].buffer->frameCount, 3528u);
        EXPECT_EQ(engine->stopPlayerCount[AudioPlayer::speech], 0);
    });
    EXPECT_TRUE(logged("earconScheduled frames=5292 format=44100Hz/1ch/1/planar"));
    EXPECT_TRUE(logged("earconScheduled frames=3528 format=44100Hz/1ch/1/planar"));
}

TEST_F(SpatialSpeechOutputTest, BuffersInAnotherFormatAreConvertedWhilePlaying) {
    auto output = make();
    output->speak("a", SpeechQueueing::enqueue);
    synthesizer->deliver(0, makeBuffer(2205));
    // 1600 frames at 16 kHz are 100 ms. The buffer is converted to the speech player's 22.05 kHz
    // without setting an error.
    synthesizer->deliver(0, makeBuffer(1600, 16000)); // a voice at another rate, mid-play
    output->bookkeeping();
    engine->locked([&] {
        auto& queue = engine->scheduled[AudioPlayer::speech];
        EXPECT_EQ(queue.size(), 2u);
        EXPECT_EQ(queue[1].buffer->format, AudioFormat::standard(22050, 1));
        // 1600 frames at 16 kHz are 2205 at 22.05 kHz; the converter's filter keeps some back.
        EXPECT_GT(queue[1].buffer->frameCount, 1000u);
        EXPECT_LE(queue[1].buffer->frameCount, 2206u);
    });
    EXPECT_EQ(output->lastError(), std::nullopt);
}

TEST_F(SpatialSpeechOutputTest, AnEngineThatWillNotStartDropsBuffersButTheDrainCompletes) {
    configureEngine = [](FakeAudioEngine& e) { e.startFailure = "device busy"; };
    auto output = make();
    output->speak("a", SpeechQueueing::enqueue);
    synthesizer->deliver(0, makeBuffer(100));
    // The start failure is reported with this prefix, both in lastError and in the log.
    EXPECT_EQ(output->lastError(), "Audio engine failed to start: device busy");
    EXPECT_TRUE(logged("engineFailed error=Audio engine failed to start: device busy"));
    output->playChangeEarcon(); // dropped as well
    synthesizer->deliver(0, endMarker());
    output->bookkeeping();
    // Even with buffers and the earcon dropped, the end marker still ends the utterance and fires
    // finished once.
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(engine->scheduledCount(AudioPlayer::earcon), 0u);
}

TEST_F(SpatialSpeechOutputTest, AnEngineWithoutSoundServerKeepsSayingWhy) {
    configureEngine = [](FakeAudioEngine& e) { e.reason = "No sound output: test"; };
    auto output = make();
    output->speak("a", SpeechQueueing::enqueue);
    synthesizer->deliver(0, makeBuffer(100));
    EXPECT_EQ(output->lastError(), "No sound output: test");
    // Unlike a start failure, the reason is reported while the buffer is still scheduled.
    EXPECT_EQ(engine->scheduledCount(AudioPlayer::speech), 1u);
}

} // namespace
} // namespace orvanta
