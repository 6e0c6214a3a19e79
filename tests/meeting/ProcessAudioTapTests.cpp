#include "OrvantaKit/meeting/AudioTapError.hpp"
#include "OrvantaKit/meeting/AudioTapEventMapper.hpp"
#include "OrvantaKit/meeting/ProcessAudioTap.hpp"
#include "tests/meeting/FakeProcessAudioTapBackend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::ElementsAre;
using testing::FakeProcessAudioTapBackend;
using Calls = std::vector<std::string>;

const Calls fullStart{
    "createTap",      "tapUID", "createPrivateAggregate", "tapFormat", "installInputHandler",
    "processDevices", "start"};

class ProcessAudioTapTest : public ::testing::Test {
  protected:
    std::shared_ptr<ProcessAudioTap> makeTap() {
        return ProcessAudioTap::create(
            4242, AudioTapMode::observe, backend,
            [this](const std::vector<AudioTapBuffer>& buffers, const AudioTapFormat& format) {
                received.push_back(buffers);
                formats.push_back(format);
            },
            [this](AudioTapEvent event) { events.push_back(event); });
    }

    std::shared_ptr<FakeProcessAudioTapBackend> backend =
        std::make_shared<FakeProcessAudioTapBackend>();
    std::vector<std::vector<AudioTapBuffer>> received;
    std::vector<AudioTapFormat> formats;
    std::vector<AudioTapEvent> events;
};

TEST_F(ProcessAudioTapTest, StartRunsTheBackendInOrderAndDeliversAudioWithTheFormat) {
    auto tap = makeTap();
    EXPECT_EQ(tap->state(), AudioTapState::idle);
    tap->start();
    EXPECT_EQ(backend->calls(), fullStart);
    EXPECT_EQ(tap->state(), AudioTapState::running);
    EXPECT_EQ(tap->format(), backend->format);

    AudioTapBuffer buffer{std::vector<std::uint8_t>(16, 0), 2, 0};
    backend->play({buffer});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::vector<AudioTapBuffer>{buffer});
    EXPECT_EQ(formats[0], backend->format);
}

TEST_F(ProcessAudioTapTest, StartingTwiceDoesNothingTheSecondTime) {
    auto tap = makeTap();
    tap->start();
    backend->clearCalls();
    tap->start();
    EXPECT_TRUE(backend->calls().empty());
}

// An unusable format undoes only what was created: no handler was installed yet.
TEST_F(ProcessAudioTapTest, InvalidFormatsUndoTheAggregateAndTheTap) {
    struct Case {
        const char* name;
        AudioTapFormat format;
    };
    for (const Case& c :
         {Case{"rate 0", {2, 0, 8, 32, 0, 0}}, Case{"no channels", {0, 48'000, 8, 32, 0, 0}},
          Case{"no frame size", {2, 48'000, 0, 32, 0, 0}},
          Case{"negative rate", {2, -1, 8, 32, 0, 0}}}) {
        backend = std::make_shared<FakeProcessAudioTapBackend>();
        backend->format = c.format;
        auto tap = makeTap();
        try {
            tap->start();
            ADD_FAILURE() << c.name << ": start succeeded";
        } catch (const AudioTapError& error) {
            EXPECT_EQ(error.kind(), AudioTapError::Kind::invalidFormat) << c.name;
        }
        EXPECT_THAT(backend->calls(), ElementsAre("createTap", "tapUID", "createPrivateAggregate",
                                                  "tapFormat", "destroyAggregate", "destroyTap"))
            << c.name;
        EXPECT_EQ(tap->state(), AudioTapState::stopped) << c.name;
        EXPECT_EQ(tap->format(), std::nullopt) << c.name;
    }
}

// A failing step undoes, in order, everything created before it, and passes its error on.
TEST_F(ProcessAudioTapTest, AFailingStepUndoesWhatWasCreated) {
    const Calls teardownAll{"stop", "removeInputHandler", "destroyAggregate", "destroyTap"};
    struct Case {
        std::string failing;
        Calls undo;
    };
    for (const Case& c : {Case{"createTap", {}}, Case{"tapUID", {"destroyTap"}},
                          Case{"createPrivateAggregate", {"destroyTap"}},
                          Case{"installInputHandler", {"destroyAggregate", "destroyTap"}},
                          Case{"processDevices", teardownAll}, Case{"start", teardownAll}}) {
        backend = std::make_shared<FakeProcessAudioTapBackend>();
        backend->failing = c.failing;
        auto tap = makeTap();
        EXPECT_THROW(tap->start(), AudioTapError) << c.failing;
        Calls expected(fullStart.begin(),
                       std::find(fullStart.begin(), fullStart.end(), c.failing) + 1);
        expected.insert(expected.end(), c.undo.begin(), c.undo.end());
        EXPECT_EQ(backend->calls(), expected) << c.failing;
        EXPECT_EQ(tap->state(), AudioTapState::stopped) << c.failing;
    }
}

TEST_F(ProcessAudioTapTest, StopUndoesEverythingOnceAndCanStartAgain) {
    auto tap = makeTap();
    tap->stop();
    EXPECT_TRUE(backend->calls().empty());
    EXPECT_EQ(tap->state(), AudioTapState::stopped);

    tap->start();
    backend->clearCalls();
    tap->stop();
    EXPECT_THAT(backend->calls(),
                ElementsAre("stop", "removeInputHandler", "destroyAggregate", "destroyTap"));
    EXPECT_EQ(tap->format(), backend->format); // kept after stop
    backend->clearCalls();
    tap->stop();
    EXPECT_TRUE(backend->calls().empty());

    tap->start();
    EXPECT_EQ(backend->calls(), fullStart);
    EXPECT_EQ(tap->state(), AudioTapState::running);
}

TEST_F(ProcessAudioTapTest, DestroyingARunningTapStopsIt) {
    makeTap()->start();
    const Calls calls = backend->calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
              (Calls{"stop", "removeInputHandler", "destroyAggregate", "destroyTap"}));
}

TEST_F(ProcessAudioTapTest, AudioAfterTheTapIsGoneReachesNoOne) {
    auto handlerKeeper = backend;
    {
        auto tap = makeTap();
        tap->start();
    }
    // The fake forgot its handler when it was removed; a late callback must not crash.
    handlerKeeper->play({AudioTapBuffer{}});
    EXPECT_TRUE(received.empty());
}

TEST_F(ProcessAudioTapTest, EventsStopTheTapAndAreReportedOnce) {
    struct Case {
        const char* name;
        bool exists;
        std::vector<std::uint32_t> devices;
        bool unreadable;
        std::optional<AudioTapEvent> event;
    };
    for (const Case& c :
         {Case{"same devices", true, {5, 7}, false, std::nullopt},
          Case{"order changed", true, {7, 5}, false, AudioTapEvent::deviceChanged},
          Case{"device added", true, {5, 7, 9}, false, AudioTapEvent::deviceChanged},
          Case{"unreadable list", true, {5, 7}, true, AudioTapEvent::deviceChanged},
          Case{"process gone", false, {5, 7}, false, AudioTapEvent::processExited}}) {
        backend = std::make_shared<FakeProcessAudioTapBackend>();
        events.clear();
        auto tap = makeTap();
        tap->start();
        backend->exists = c.exists;
        backend->devices = c.devices;
        backend->devicesUnreadable = c.unreadable;
        tap->checkForEvents();
        tap->checkForEvents(); // a stopped tap checks nothing
        if (c.event) {
            EXPECT_THAT(events, ElementsAre(*c.event)) << c.name;
            EXPECT_EQ(tap->state(), AudioTapState::stopped) << c.name;
        } else {
            EXPECT_TRUE(events.empty()) << c.name;
            EXPECT_EQ(tap->state(), AudioTapState::running) << c.name;
        }
    }
}

TEST_F(ProcessAudioTapTest, AnIdleTapChecksNothing) {
    auto tap = makeTap();
    tap->checkForEvents();
    EXPECT_TRUE(backend->calls().empty());
    EXPECT_TRUE(events.empty());
}

TEST(AudioTapEventMapper, ProcessGoneComesBeforeDeviceChanges) {
    EXPECT_EQ(AudioTapEventMapper::event(false, {1}, {2}), AudioTapEvent::processExited);
    EXPECT_EQ(AudioTapEventMapper::event(true, {1}, {1, 2}), AudioTapEvent::deviceChanged);
    EXPECT_EQ(AudioTapEventMapper::event(true, {}, {}), std::nullopt);
}

TEST(AudioTapError, Descriptions) {
    EXPECT_STREQ(AudioTapError::coreAudio("Tap input start", -50).what(),
                 "Tap input start failed. Core Audio status: -50.");
    EXPECT_STREQ(AudioTapError::coreAudio("Process tap creation", 0).what(),
                 "Process tap creation failed. Core Audio status: 0.");
    EXPECT_STREQ(AudioTapError::invalidFormat().what(),
                 "The process tap supplied an invalid audio format.");
    const auto error = AudioTapError::coreAudio("Tap format read", 1852797029);
    EXPECT_EQ(error.operation(), "Tap format read");
    EXPECT_EQ(error.status(), 1852797029);
}

} // namespace
} // namespace orvanta
