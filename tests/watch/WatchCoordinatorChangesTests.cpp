// Automatic descriptions that say only what a reveal added, when the describer can and
// the user wants it; describe-now always gives the whole slide. A reveal changes too
// little of the picture for the change score, so it is noticed once it has come to rest.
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
        changeDescriber = changeAware;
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

// A white 320 × 180 slide with a dark title and `points` dark lines under it. The grid
// of 32 × 32 has cells of 10 × 5.6 pixels; each line fills ten cells of one row, 0.8 % of
// the picture, far below the change threshold of 3 %. `dark` makes a different slide.
CapturedFrame slide(int points, Instant timestamp, bool dark = false) {
    const int width = 320, height = 180;
    auto rowEdge = [](int row) { return row * height / 32; };
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool ink = y >= rowEdge(3) && y < rowEdge(4) && x >= 30 && x < 200;
            for (int point = 0; point < points; ++point)
                ink = ink || (y >= rowEdge(8 + 3 * point) && y < rowEdge(9 + 3 * point) &&
                              x >= 30 && x < 130);
            std::uint8_t* p = bytes.data() + (std::size_t(y) * width + x) * 4;
            p[0] = p[1] = p[2] = ink != dark ? 40 : 255;
            p[3] = 255;
        }
    return CapturedFrame{*Image::fromBGRA(width, height, std::size_t(width) * 4, bytes), timestamp};
}

class RevealTest : public ChangesOnlyTest {
  protected:
    void SetUp() override {
        ChangesOnlyTest::SetUp();
        source->setFrame(slide(1, 0));
        describeAutomatically("The slide is titled \"Plan\". It has one point.");
        // Long enough to know what is still and what flickers.
        stillFor(ChangeRegionTracker::settledLearningTicks);
    }
    void tickWith(const CapturedFrame& frame) {
        clock.advance(20); // past the earcon cooldown
        source->setFrame(frame);
        coordinator->tick();
    }
    void stillFor(int ticks) {
        std::optional<CapturedFrame> frame = source->latestFrame();
        for (int i = 0; i < ticks; ++i)
            tickWith(*frame);
    }
    bool describing() { return coordinator->state() == State::describing(); }
};

TEST_F(RevealTest, ARevealedPointIsDescribedOnceItRests) {
    const int earcons = speech->earconCount();
    tickWith(slide(2, 10)); // the point appears: too small for the score
    EXPECT_EQ(recordLog.lines().back(), "tick hasFrame=true diffScore=0.0082");
    EXPECT_FALSE(describing());
    EXPECT_EQ(speech->earconCount(), earcons);

    stillFor(1); // it stays: a slide change
    EXPECT_TRUE(recordLog.contains("settledChange cells=10 ticks=1"));
    EXPECT_EQ(speech->earconCount(), earcons + 1);
    ASSERT_TRUE(describer->waitForCalls(2));
    EXPECT_EQ(changeAware->changeCalls, 2);
    EXPECT_EQ(describer->calls()[1].frame.timestamp, 10);
    describer->release("Added to \"Plan\": Ship in May. No other change.");
    ASSERT_TRUE(waitForWatching());

    stillFor(5);
    EXPECT_EQ(describer->callCount(), 2u);
    EXPECT_EQ(speech->earconCount(), earcons + 1);
}

TEST_F(RevealTest, ANewSlideIsDescribedOnceAndNotAgainWhenItRests) {
    tickWith(slide(1, 10, true));
    ASSERT_TRUE(describer->waitForCalls(2));
    describer->release("The slide is titled \"Next\".");
    ASSERT_TRUE(waitForWatching());
    stillFor(5);
    EXPECT_EQ(describer->callCount(), 2u);
    EXPECT_EQ(recordLog.linesStartingWith("settledChange").size(), 0u);
}

// A settled change that shows nothing new to read (a border, a pointer, a sharper copy
// of the same slide) is described as what the user heard last: it is neither said nor
// written, and the next change that reads differently is.
TEST_F(RevealTest, AChangeThatReadsAsBeforeIsNotSaidAgain) {
    const std::size_t said = speech->spokenTexts().size();
    const std::size_t written = transcriptLog().size();
    tickWith(slide(2, 10));
    stillFor(1);
    ASSERT_TRUE(describer->waitForCalls(2));
    describer->release("The slide is titled \"Plan\"  It has ONE point.");
    ASSERT_TRUE(waitForWatching());
    EXPECT_EQ(speech->spokenTexts().size(), said);
    EXPECT_EQ(transcriptLog().size(), written);
    EXPECT_TRUE(recordLog.contains("describeUnchanged source=auto"));

    tickWith(slide(3, 20));
    stillFor(1);
    ASSERT_TRUE(describer->waitForCalls(3));
    describer->release("Added to \"Plan\": Ship in May. No other change.");
    ASSERT_TRUE(waitForWatching());
    EXPECT_EQ(speech->spokenTexts().back(), "Added to \"Plan\": Ship in May. No other change.");
    EXPECT_EQ(transcriptLog().size(), written + 1);
}

TEST_F(RevealTest, ARevealWhileSpeechPlaysIsDescribedWhenItEnds) {
    speech->setSpeaking(true);
    tickWith(slide(2, 10));
    stillFor(3);
    EXPECT_FALSE(describing());

    speech->finishSpeaking();
    ASSERT_TRUE(describer->waitForCalls(2));
    describer->release("Added to \"Plan\": Ship in May. No other change.");
    ASSERT_TRUE(waitForWatching());
    stillFor(3);
    EXPECT_EQ(describer->callCount(), 2u);
}

TEST_F(RevealTest, DescribeNowAfterARevealDescribesTheNewPicture) {
    coordinator->setAutoDescribeOnChange(false);
    coordinator->setDescribeChangesOnly(false);
    auto first = describeInBackground();
    ASSERT_TRUE(describer->waitForCalls(2));
    describer->release("The slide is titled \"Plan\". It has one point.");
    first.get();
    EXPECT_EQ(coordinator->describeNow(VerbosityLevel::standard, OCRGrounding::on).text,
              "The slide is titled \"Plan\". It has one point."); // replayed
    EXPECT_EQ(describer->callCount(), 2u);

    tickWith(slide(2, 10));
    stillFor(1);
    auto second = describeInBackground();
    ASSERT_TRUE(describer->waitForCalls(3));
    describer->release("The slide is titled \"Plan\". It has two points.");
    EXPECT_EQ(second.get().text, "The slide is titled \"Plan\". It has two points.");
}

} // namespace
} // namespace orvanta::testing
