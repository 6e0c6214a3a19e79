// Automatic descriptions that say only what a reveal added, when the describer can and
// the user wants it; describe-now always gives the whole slide.
#include "tests/watch/CoordinatorFixture.hpp"

namespace orvanta::testing {
namespace {

using Utterance = RecordingSpeechOutput::Utterance;

// A controlled describer that also offers the changes-only form, counting its calls.
class ChangeAwareDescriber : public ControlledRegionDescriber, public ChangeDescribing {
  public:
    SceneDescription describeChanges(const CapturedFrame& frame, VerbosityLevel verbosity,
                                     OCRGrounding ocrGrounding,
                                     const std::optional<Rect>& contentRect) override {
        ++changeCalls;
        return await(Call{frame, verbosity, ocrGrounding, contentRect});
    }
    std::atomic<int> changeCalls{0};
};

class ChangesOnlyTest : public CoordinatorFixture {
  protected:
    void SetUp() override {
        describer = changeAware;
        auto configuration = defaultConfiguration();
        configuration.autoDescribeOnChange = true;
        build(configuration);
        startWatching(greyFrame(0.2, 1));
    }
    void describeAutomatically(const std::string& text) {
        std::size_t calls = describer->callCount();
        coordinator->tick();
        ASSERT_TRUE(describer->waitForCalls(calls + 1));
        describer->release(text);
        ASSERT_TRUE(waitForWatching());
    }

    std::shared_ptr<ChangeAwareDescriber> changeAware = std::make_shared<ChangeAwareDescriber>();
};

TEST_F(ChangesOnlyTest, AutomaticDescriptionsAskForChangesAndDescribeNowForTheWholeSlide) {
    EXPECT_TRUE(coordinator->describeChangesOnly()); // the default
    describeAutomatically("Added to \"Plan\": Ship in May. No other change.");
    EXPECT_EQ(changeAware->changeCalls, 1);

    // The changes-only words are not replayed: describe-now describes the whole slide.
    auto whole = describeInBackground();
    ASSERT_TRUE(describer->waitForCalls(2));
    describer->release("The slide is titled \"Plan\". It has two points.");
    EXPECT_EQ(whole.get().text, "The slide is titled \"Plan\". It has two points.");
    EXPECT_EQ(changeAware->changeCalls, 1);
    EXPECT_EQ(speech->utterances().front(),
              (Utterance{"Added to \"Plan\": Ship in May. No other change.", true}));
}

TEST_F(ChangesOnlyTest, SwitchedOffAutomaticDescriptionsAreWhole) {
    coordinator->setDescribeChangesOnly(false);
    EXPECT_FALSE(coordinator->describeChangesOnly());
    describeAutomatically("The slide is titled \"Plan\". It has one point.");
    EXPECT_EQ(changeAware->changeCalls, 0);
}

} // namespace
} // namespace orvanta::testing
