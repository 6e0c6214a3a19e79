#include "OrvantaKit/meeting/NullSpeechActivitySource.hpp"
#include "OrvantaKit/meeting/SpeechActivityPolicy.hpp"
#include "OrvantaKit/meeting/StubSpeechActivitySource.hpp"
#include "tests/support/FakeClock.hpp"

#include <gtest/gtest.h>

namespace orvanta {

void PrintTo(const SpeechActivityPolicy::Decision& decision, std::ostream* out) {
    static const char* names[] = {"speakNow", "duck", "noAction", "hold"};
    *out << names[int(decision.kind)] << "(\"" << decision.text << "\", " << decision.volume << ")";
}

namespace {

using Decision = SpeechActivityPolicy::Decision;
using Mode = SpeechActivityPolicy::Mode;

const SpeechActivity speaking{true, 0};
const SpeechActivity silent{false, 0};

class PolicyTest : public ::testing::Test {
  protected:
    explicit PolicyTest(Mode mode = Mode::hold)
        : policy({mode, SpeechActivityPolicy::defaultGapDebounce,
                  SpeechActivityPolicy::defaultMaximumHold,
                  SpeechActivityPolicy::defaultDuckedVolume},
                 [this] { return now; }) {}

    Instant now = 0;
    SpeechActivityPolicy policy;
};

TEST_F(PolicyTest, FreshTextInSilenceIsSpokenAtOnce) {
    EXPECT_EQ(policy.submit("A", silent), Decision::speakNow("A"));
    EXPECT_FALSE(policy.hasPendingDescription());
}

// One scenario walked through the timing table: the newest text survives, the gap starts
// at the first silent observation, and release comes at exactly the debounce.
TEST_F(PolicyTest, HoldsWhileSpeakingAndReleasesTheNewestTextAtTheDebounce) {
    struct Step {
        Instant at;
        bool isSubmit;
        const char* text;
        SpeechActivity activity;
        Decision expected;
    };
    const Step steps[] = {
        {0, true, "A", speaking, Decision::hold()},
        {5, true, "B", speaking, Decision::hold()},
        {6, false, nullptr, silent, Decision::hold()},          // the gap starts at 6
        {6.2, false, nullptr, silent, Decision::hold()},        // does not move the gap start
        {6.39, false, nullptr, silent, Decision::hold()},       // just short of the debounce
        {6.4, false, nullptr, silent, Decision::speakNow("B")}, // exactly the debounce
        {7, false, nullptr, silent, Decision::noAction()},      // nothing left after a release
    };
    for (const Step& step : steps) {
        now = step.at;
        Decision decision = step.isSubmit ? policy.submit(step.text, step.activity)
                                          : policy.evaluate(step.activity);
        EXPECT_EQ(decision, step.expected) << "at t=" << step.at;
    }
}

// Differences of doubles can fall a hair short of the limit (2.4 - 2.0 < 0.4); a release
// that is due on the clock still happens.
TEST_F(PolicyTest, LimitsReachedExactlyOnTheClockRelease) {
    now = 1.0;
    EXPECT_EQ(policy.submit("A", speaking), Decision::hold());
    now = 2.0;
    EXPECT_EQ(policy.evaluate(silent), Decision::hold());
    now = 2.4;
    ASSERT_LT(2.4 - 2.0, 0.4);
    EXPECT_EQ(policy.evaluate(silent), Decision::speakNow("A"));

    now = 4.4;
    EXPECT_EQ(policy.submit("B", speaking), Decision::hold());
    now = 16.4;
    ASSERT_LT(16.4 - 4.4, 12.0);
    EXPECT_EQ(policy.evaluate(speaking), Decision::speakNow("B"));
}

TEST_F(PolicyTest, MaximumHoldCountsFromTheFirstHeldTextEvenWhileSpeaking) {
    policy.submit("A", speaking);
    now = 5;
    policy.submit("B", speaking); // replaces the text, keeps the hold start
    now = 11.9;
    EXPECT_EQ(policy.evaluate(speaking), Decision::hold());
    now = 12;
    EXPECT_EQ(policy.evaluate(speaking), Decision::speakNow("B"));
}

TEST_F(PolicyTest, SpeakingAgainRestartsTheGap) {
    policy.submit("A", speaking);
    now = 1;
    policy.evaluate(silent);
    now = 1.3;
    policy.evaluate(speaking);
    now = 4;
    EXPECT_EQ(policy.evaluate(silent), Decision::hold()); // the gap restarts at 4
    now = 4.39;
    EXPECT_EQ(policy.evaluate(silent), Decision::hold());
    now = 4.4;
    EXPECT_EQ(policy.evaluate(silent), Decision::speakNow("A"));
}

TEST_F(PolicyTest, ATextHeldAfterAReleaseNeedsANewSilentObservation) {
    policy.submit("A", speaking);
    now = 1;
    policy.evaluate(silent);
    now = 2;
    ASSERT_EQ(policy.evaluate(silent), Decision::speakNow("A"));
    // Silent, but something new arrives while the previous release is fresh: nothing pending,
    // so it is spoken at once.
    EXPECT_EQ(policy.submit("B", silent), Decision::speakNow("B"));
}

TEST_F(PolicyTest, ResetDropsTheHeldText) {
    policy.submit("A", speaking);
    policy.reset();
    EXPECT_FALSE(policy.hasPendingDescription());
    now = 100;
    EXPECT_EQ(policy.evaluate(silent), Decision::noAction());
    EXPECT_EQ(policy.configuration().mode, Mode::hold);
}

TEST_F(PolicyTest, DisabledModeReleasesAHeldText) {
    policy.submit("A", speaking);
    auto configuration = policy.configuration();
    configuration.mode = Mode::disabled;
    policy.setConfiguration(configuration);
    EXPECT_EQ(policy.evaluate(speaking), Decision::speakNow("A"));
    EXPECT_FALSE(policy.hasPendingDescription());
    EXPECT_EQ(policy.evaluate(speaking), Decision::noAction());
    EXPECT_EQ(policy.submit("B", speaking), Decision::speakNow("B"));
}

class DuckPolicyTest : public PolicyTest {
  protected:
    DuckPolicyTest() : PolicyTest(Mode::duck) {}
};

TEST_F(DuckPolicyTest, DucksWhateverTheActivity) {
    EXPECT_EQ(policy.submit("A", silent), Decision::duck("A", 0.35));
    EXPECT_EQ(policy.submit("B", speaking), Decision::duck("B", 0.35));
    EXPECT_EQ(policy.evaluate(silent), Decision::noAction());
}

TEST(SpeechActivityPolicyConfiguration, ClampsOutOfRangeValues) {
    SpeechActivityPolicy::Configuration configuration(Mode::hold, -1, -5, 1.5);
    EXPECT_EQ(configuration.gapDebounce, 0);
    EXPECT_EQ(configuration.maximumHold, 0);
    EXPECT_EQ(configuration.duckedVolume, 1.0);
    EXPECT_EQ(SpeechActivityPolicy::Configuration(Mode::duck, 0, 0, -0.5).duckedVolume, 0.0);

    // With no maximum hold a text held while someone speaks is released at once.
    SpeechActivityPolicy policy(configuration, [] { return 0.0; });
    EXPECT_EQ(policy.submit("A", speaking), Decision::speakNow("A"));
}

TEST(SpeechActivitySources, NullNeverHearsSpeechAndStubReportsWhatItWasGiven) {
    testing::FakeClock clock(42);
    NullSpeechActivitySource null(clock.function());
    EXPECT_EQ(null.latestSpeechActivity(), (SpeechActivity{false, 42}));
    EXPECT_FALSE(null.isRunning());

    StubSpeechActivitySource stub(true, 7);
    EXPECT_EQ(stub.latestSpeechActivity(), (SpeechActivity{true, 7}));
    EXPECT_TRUE(stub.isRunning());
    stub.setActivity(false, 9);
    EXPECT_EQ(stub.latestSpeechActivity(), (SpeechActivity{false, 9}));

    // The policy reads a source the same way as a value.
    SpeechActivityPolicy policy({}, [] { return 0.0; });
    EXPECT_EQ(policy.submit("A", stub), Decision::speakNow("A"));
}

} // namespace
} // namespace orvanta
