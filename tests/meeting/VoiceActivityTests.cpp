#include "OrvantaKit/meeting/ForwardingSpeechActivitySource.hpp"
#include "OrvantaKit/meeting/RMSVoiceActivityDetector.hpp"
#include "OrvantaKit/meeting/StubSpeechActivitySource.hpp"
#include "OrvantaKit/meeting/TapSpeechActivitySource.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvanta {
namespace {

using Configuration = RMSVoiceActivityDetector::Configuration;

const Configuration example{0.02f, 0.5, 1.0};
const std::vector<float> loudBlock(12'000, 0.1f); // 0.25 s at 48 kHz mono
const std::vector<float> quietBlock(12'000, 0.001f);

TEST(RMSVoiceActivityDetector, RMSOfSamples) {
    EXPECT_EQ(RMSVoiceActivityDetector::rmsLevel({}), 0.0f);
    const std::vector<float> samples{3, -4, 3, -4};
    EXPECT_FLOAT_EQ(RMSVoiceActivityDetector::rmsLevel(samples), 3.5355339f);
}

TEST(RMSVoiceActivityDetector, NegativeConfigurationValuesBecomeZero) {
    EXPECT_EQ(Configuration(-1, -2, -3), Configuration(0, 0, 0));
    EXPECT_EQ(Configuration(0.5f, 1, 2).threshold, 0.5f);
}

// Quarter-second blocks at 48 kHz: attack 0.5 s is reached on the second loud block, a
// quiet block restarts it, and the fourth quiet block in a row ends speech.
TEST(RMSVoiceActivityDetector, AttackAndHangoverInQuarterSecondBlocks) {
    RMSVoiceActivityDetector detector(example);
    EXPECT_FALSE(detector.process(loudBlock, 48'000, 1));
    EXPECT_FALSE(detector.process(quietBlock, 48'000, 1)); // restarts the attack
    EXPECT_FALSE(detector.process(loudBlock, 48'000, 1));
    EXPECT_TRUE(detector.process(loudBlock, 48'000, 1));
    EXPECT_TRUE(detector.isHumanSpeaking());

    EXPECT_TRUE(detector.process(quietBlock, 48'000, 1));
    EXPECT_TRUE(detector.process(quietBlock, 48'000, 1));
    EXPECT_TRUE(detector.process(loudBlock, 48'000, 1)); // restarts the hangover
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(detector.process(quietBlock, 48'000, 1)) << i;
    EXPECT_FALSE(detector.process(quietBlock, 48'000, 1));
    EXPECT_FALSE(detector.isHumanSpeaking());
}

// Ten blocks of 0.05 s sum to slightly less than 0.5 s in floating point, so the
// eleventh declares speech.
TEST(RMSVoiceActivityDetector, DurationsSumInDoublePrecision) {
    RMSVoiceActivityDetector detector(example);
    const std::vector<float> shortLoud(2'400, 0.1f);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(detector.process(shortLoud, 48'000, 1)) << i;
    EXPECT_TRUE(detector.process(shortLoud, 48'000, 1));
}

TEST(RMSVoiceActivityDetector, LevelExactlyAtThresholdIsLoud) {
    RMSVoiceActivityDetector detector(Configuration(0.25f, 0, 1));
    EXPECT_TRUE(detector.process(std::vector<float>(100, 0.25f), 48'000, 1));
}

TEST(RMSVoiceActivityDetector, StereoIsCountedInFrames) {
    RMSVoiceActivityDetector detector(Configuration(0.02f, 0.25, 1));
    EXPECT_TRUE(detector.process(std::vector<float>(24'000, 0.1f), 48'000, 2));
    RMSVoiceActivityDetector longer(Configuration(0.02f, 0.26, 1));
    EXPECT_FALSE(longer.process(std::vector<float>(24'000, 0.1f), 48'000, 2));
}

TEST(RMSVoiceActivityDetector, ZeroSampleRateOnlyUpdatesTheLevel) {
    RMSVoiceActivityDetector detector(Configuration(0.02f, 0, 0));
    EXPECT_FALSE(detector.process(loudBlock, 0, 1));
    EXPECT_FLOAT_EQ(detector.lastRMSLevel(), 0.1f);
    EXPECT_FALSE(detector.isHumanSpeaking());
}

TEST(RMSVoiceActivityDetector, EmptyBlockClearsTheLevelAndKeepsTheState) {
    RMSVoiceActivityDetector detector(Configuration(0.02f, 0, 1));
    EXPECT_TRUE(detector.process(loudBlock, 48'000, 1));
    EXPECT_TRUE(detector.process({}, 48'000, 1));
    EXPECT_EQ(detector.lastRMSLevel(), 0.0f);
    detector.reset();
    EXPECT_FALSE(detector.isHumanSpeaking());
}

AudioTapBuffer floatBuffer(const std::vector<float>& samples, std::uint32_t streamID = 0) {
    AudioTapBuffer buffer;
    buffer.data.resize(samples.size() * sizeof(float));
    std::memcpy(buffer.data.data(), samples.data(), buffer.data.size());
    buffer.frameCount = std::uint32_t(samples.size());
    buffer.streamID = streamID;
    return buffer;
}

AudioTapFormat floatFormat(std::uint32_t bits = 32) {
    return AudioTapFormat{1, 48'000, bits / 8, bits, 0, 0};
}

TEST(TapSpeechActivitySource, StartsSilentAndNotRunning) {
    TapSpeechActivitySource source(example, 7);
    EXPECT_EQ(source.latestSpeechActivity(), (SpeechActivity{false, 7}));
    EXPECT_FALSE(source.isRunning());
}

TEST(TapSpeechActivitySource, BuffersOfOneCallAreOneBlock) {
    TapSpeechActivitySource source(example, 0);
    // Two quarter-second buffers in one call: half a second, enough for the attack.
    source.consume({floatBuffer(loudBlock), floatBuffer(loudBlock)}, floatFormat(), 3);
    EXPECT_EQ(source.latestSpeechActivity(), (SpeechActivity{true, 3}));
    EXPECT_TRUE(source.isRunning());
}

TEST(TapSpeechActivitySource, OnlyThirtyTwoBitOrUnstatedWidthsAreRead) {
    for (std::uint32_t bits : {16u, 24u, 8u}) {
        TapSpeechActivitySource source(Configuration(0.02f, 0, 1), 0);
        source.consume({floatBuffer(loudBlock)}, floatFormat(bits), 3);
        EXPECT_EQ(source.latestSpeechActivity(), (SpeechActivity{false, 0})) << bits;
        EXPECT_FALSE(source.isRunning()) << bits;
    }
    TapSpeechActivitySource unstated(Configuration(0.02f, 0, 1), 0);
    unstated.consume({floatBuffer(loudBlock)}, floatFormat(0), 3);
    EXPECT_TRUE(unstated.latestSpeechActivity().isHumanSpeaking);
}

TEST(TapSpeechActivitySource, PartialSamplesAndEmptyBuffersGiveNothing) {
    TapSpeechActivitySource source(Configuration(0.02f, 0, 1), 0);
    AudioTapBuffer odd;
    odd.data = {1, 2, 3};
    source.consume({odd, AudioTapBuffer{}}, floatFormat(), 3);
    EXPECT_FALSE(source.isRunning());
}

TEST(TapSpeechActivitySource, TapStoppingMidSpeechReportsSilenceAtTheStopTime) {
    TapSpeechActivitySource source(Configuration(0.02f, 0, 1), 0);
    source.consume({floatBuffer(loudBlock)}, floatFormat(), 3);
    ASSERT_TRUE(source.latestSpeechActivity().isHumanSpeaking);
    source.tapDidStop(4);
    EXPECT_EQ(source.latestSpeechActivity(), (SpeechActivity{false, 4}));
    EXPECT_FALSE(source.isRunning());
    // The detector starts over: one loud block is not enough after a reset.
    TapSpeechActivitySource slow(example, 0);
    slow.consume({floatBuffer(loudBlock)}, floatFormat(), 1);
    slow.tapDidStop(2);
    slow.consume({floatBuffer(loudBlock)}, floatFormat(), 3);
    EXPECT_FALSE(slow.latestSpeechActivity().isHumanSpeaking);
}

// A player paused mid-word, or a recording the server ended, sends nothing more: the
// last state must not stand for the rest of the call.
TEST(TapSpeechActivitySource, NothingHeardForAFewSecondsIsNobodySpeaking) {
    double now = 0;
    TapSpeechActivitySource source(Configuration(0.02f, 0, 1), 0, [&] { return now; });
    now = 1;
    source.consume({floatBuffer(loudBlock)}, floatFormat(), now);
    now = 1 + TapSpeechActivitySource::silentAfterSeconds - 0.1;
    EXPECT_EQ(source.latestSpeechActivity(), (SpeechActivity{true, 1}));
    now = 1 + TapSpeechActivitySource::silentAfterSeconds;
    EXPECT_EQ(source.latestSpeechActivity(), (SpeechActivity{false, now}));
    // Sound again: the detector starts afresh and speech is heard again.
    now = 10;
    source.consume({floatBuffer(loudBlock)}, floatFormat(), now);
    EXPECT_EQ(source.latestSpeechActivity(), (SpeechActivity{true, 10}));
    // Without a clock nothing ages: the state is the last one heard.
    TapSpeechActivitySource unclocked(Configuration(0.02f, 0, 1), 0);
    unclocked.consume({floatBuffer(loudBlock)}, floatFormat(), 1);
    EXPECT_EQ(unclocked.latestSpeechActivity(), (SpeechActivity{true, 1}));
}

// Streams recorded one by one keep their own time: two streams taking turns with
// quarter-second fragments do not reach a half-second attack together, and one silent
// stream does not end the speech of another.
TEST(TapSpeechActivitySource, EachStreamHasItsOwnDetector) {
    TapSpeechActivitySource source(example, 0);
    source.consume({floatBuffer(loudBlock, 1)}, floatFormat(), 1);
    source.consume({floatBuffer(loudBlock, 2)}, floatFormat(), 2);
    EXPECT_FALSE(source.latestSpeechActivity().isHumanSpeaking);
    source.consume({floatBuffer(loudBlock, 1)}, floatFormat(), 3);
    EXPECT_TRUE(source.latestSpeechActivity().isHumanSpeaking);
    for (int i = 0; i < 6; ++i)
        source.consume({floatBuffer(quietBlock, 2)}, floatFormat(), 4 + i);
    EXPECT_TRUE(source.latestSpeechActivity().isHumanSpeaking);
    for (int i = 0; i < 4; ++i)
        source.consume({floatBuffer(quietBlock, 1)}, floatFormat(), 10 + i);
    EXPECT_EQ(source.latestSpeechActivity(), (SpeechActivity{false, 13}));
}

TEST(ForwardingSpeechActivitySource, FollowsItsCurrentTarget) {
    ForwardingSpeechActivitySource forwarding([] { return 42.0; });
    EXPECT_EQ(forwarding.latestSpeechActivity(), (SpeechActivity{false, 42}));
    EXPECT_FALSE(forwarding.isRunning());

    auto stub = std::make_shared<StubSpeechActivitySource>(true, 5);
    forwarding.setTarget(stub);
    EXPECT_EQ(forwarding.latestSpeechActivity(), (SpeechActivity{true, 5}));
    EXPECT_TRUE(forwarding.isRunning());

    auto tap = std::make_shared<TapSpeechActivitySource>(example, 6);
    forwarding.setTarget(tap);
    EXPECT_EQ(forwarding.latestSpeechActivity(), (SpeechActivity{false, 6}));
    EXPECT_FALSE(forwarding.isRunning());

    forwarding.setTarget(nullptr);
    EXPECT_EQ(forwarding.latestSpeechActivity(), (SpeechActivity{false, 42}));
}

} // namespace
} // namespace orvanta
