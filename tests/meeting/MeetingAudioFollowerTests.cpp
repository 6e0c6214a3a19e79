#include "OrvantaKit/meeting/MeetingAudioFollower.hpp"
#include "tests/meeting/FakeProcessAudioTapBackend.hpp"
#include "tests/support/FakeClock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace orvanta {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeProcessAudioTapBackend;

class MeetingAudioFollowerTest : public ::testing::Test {
  protected:
    MeetingAudioFollowerTest()
        : follower(
              forwarding, {0.01f, 0, 0.1},
              [this]() -> std::shared_ptr<ProcessAudioTapBackend> {
                  ++connections;
                  if (!soundServer)
                      throw std::runtime_error("Connection refused");
                  return backend;
              },
              [this](const std::string& line) { log.push_back(line); }, clock.function()) {}

    // 20 ms of loud audio from the fake's audio thread.
    void playLoud() {
        std::vector<float> samples(960, 0.5f);
        AudioTapBuffer buffer;
        buffer.data.resize(samples.size() * sizeof(float));
        std::memcpy(buffer.data.data(), samples.data(), buffer.data.size());
        backend->play({buffer});
    }
    bool speaking() { return forwarding->latestSpeechActivity().isHumanSpeaking; }
    long creates() {
        auto calls = backend->calls();
        return std::count(calls.begin(), calls.end(), "createTap");
    }

    testing::FakeClock clock;
    std::shared_ptr<FakeProcessAudioTapBackend> backend =
        std::make_shared<FakeProcessAudioTapBackend>();
    std::shared_ptr<ForwardingSpeechActivitySource> forwarding =
        std::make_shared<ForwardingSpeechActivitySource>(clock.function());
    bool soundServer = true;
    int connections = 0;
    std::vector<std::string> log;
    MeetingAudioFollower follower;
};

TEST_F(MeetingAudioFollowerTest, HearsTheFollowedProcess) {
    backend->format = {1, 48'000, 4, 32, 0, 0};
    follower.follow(4242u);
    EXPECT_EQ(backend->lastProcessID, 4242u);
    EXPECT_THAT(log, ElementsAre("meetingAudio listening pid=4242 streams=2"));
    EXPECT_FALSE(speaking());
    playLoud();
    EXPECT_TRUE(speaking());
    EXPECT_EQ(forwarding->latestSpeechActivity().timestamp, clock.now());
    // Following the same process again changes nothing.
    follower.follow(4242u);
    EXPECT_EQ(creates(), 1);
    EXPECT_TRUE(speaking());
}

TEST_F(MeetingAudioFollowerTest, WithoutAProcessNothingIsTapped) {
    follower.follow(std::nullopt);
    follower.follow(0u);
    follower.poll();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(connections, 0);
    EXPECT_FALSE(speaking());
}

TEST_F(MeetingAudioFollowerTest, ChangedStreamsMakeTheTapAfresh) {
    backend->format = {1, 48'000, 4, 32, 0, 0};
    follower.follow(7u);
    playLoud();
    ASSERT_TRUE(speaking());
    follower.poll();
    EXPECT_EQ(creates(), 1);

    backend->devices = {5};
    follower.poll();
    EXPECT_EQ(creates(), 2);
    EXPECT_FALSE(speaking()); // the new tap has heard nothing yet
    EXPECT_THAT(log, Contains("meetingAudio deviceChanged pid=7"));
    playLoud();
    EXPECT_TRUE(speaking());
}

TEST_F(MeetingAudioFollowerTest, AProcessThatLeftIsNotTriedAgain) {
    backend->format = {1, 48'000, 4, 32, 0, 0};
    follower.follow(7u);
    playLoud();
    backend->exists = false;
    follower.poll();
    follower.poll();
    EXPECT_FALSE(speaking());
    EXPECT_EQ(creates(), 1);
    EXPECT_EQ(log.back(), "meetingAudio notListening reason=processExited pid=7");
}

TEST_F(MeetingAudioFollowerTest, ASoundServerThatAppearsLaterIsUsed) {
    soundServer = false;
    follower.follow(7u);
    follower.poll();
    follower.poll();
    EXPECT_EQ(connections, 3);
    EXPECT_THAT(log, ElementsAre("meetingAudio notListening reason=noSoundServer "
                                 "detail=Connection refused"));
    soundServer = true;
    follower.poll();
    EXPECT_EQ(creates(), 1);
    EXPECT_EQ(log.back(), "meetingAudio listening pid=7 streams=2");
}

TEST_F(MeetingAudioFollowerTest, NothingPlayingYetIsSaidOnceAndTheFirstStreamIsHeard) {
    backend->devices = {};
    follower.follow(7u);
    EXPECT_EQ(log.back(), "meetingAudio notListening reason=nothingPlaying pid=7");
    backend->devices = {9};
    follower.poll();
    EXPECT_EQ(creates(), 2);
    EXPECT_EQ(log.back(), "meetingAudio listening pid=7 streams=1");
}

TEST_F(MeetingAudioFollowerTest, AFailedTapIsRetriedWithAFreshConnection) {
    backend->failing = "start";
    follower.follow(7u);
    EXPECT_EQ(log.back(), "meetingAudio notListening reason=tapFailed pid=7 detail=start "
                          "operation failed. Core Audio status: -50.");
    backend->failing.clear();
    follower.poll();
    EXPECT_EQ(connections, 2);
    EXPECT_EQ(log.back(), "meetingAudio listening pid=7 streams=2");
}

TEST_F(MeetingAudioFollowerTest, AnotherProcessReplacesTheTap) {
    backend->format = {1, 48'000, 4, 32, 0, 0};
    follower.follow(7u);
    playLoud();
    follower.follow(8u);
    EXPECT_EQ(backend->lastProcessID, 8u);
    EXPECT_FALSE(speaking());
    follower.follow(std::nullopt);
    EXPECT_THAT(backend->calls(), ::testing::Contains("destroyTap"));
    EXPECT_EQ(follower.processID(), std::nullopt);
}

} // namespace
} // namespace orvanta
