/*
 * Drives the watch coordinator through requested descriptions using the shared fixture's
 * controlled describer, frame source, clock and recording speech, logs and metrics. The describer
 * blocks each call until the test releases or fails it, so a test can check the coordinator's
 * state mid-describe and control the order of overlapping requests. The covered behaviours are
 * joining a describe already in flight, replaying a cached description, dropping the cache when
 * settings or the picture change, discarding a result that arrives after stop, reporting failures
 * and blanks, throttling capture guidance, the picked-window prefix, a failed start and questions
 * about a frozen frame.
 */
#include "tests/watch/CoordinatorFixture.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"

namespace orvanta::testing {
namespace {

using Utterance = RecordingSpeechOutput::Utterance;

class DescribeFlowTest : public CoordinatorFixture {
  protected:
    // Builds with the fixture's defaults; a test that changes the guidance kind builds again
    // before using the coordinator.
    void SetUp() override { build(); }
};

TEST_F(DescribeFlowTest, ManualDescribeSpeaksReportsAndRecords) {
    // The frame's timestamp 77 becomes the transcript entry's time below, not the clock's reading.
    startWatching(greyFrame(0.2, 77));
    // Drops the states reported while starting, so the state log shows only the describe cycle.
    clearStates();
    auto result = describeInBackground(VerbosityLevel::detailed, OCRGrounding::off);
    ASSERT_TRUE(describer->waitForCalls(1));
    // While the describer is held, the coordinator reports describing.
    EXPECT_EQ(coordinator->state(), State::describing());
    describer->release("A slide about sales.");

    EXPECT_EQ(result.get().text, "A slide about sales.");
    EXPECT_EQ(speech->utterances(), (std::vector<Utterance>{{"A slide about sales.", true}}));
    EXPECT_EQ(stateLog(), (std::vector<State>{State::describing(), State::watching(target)}));
    EXPECT_EQ(transcriptLog(),
              (std::vector<std::pair<std::string, Instant>>{{"A slide about sales.", 77}}));
    EXPECT_EQ(metrics->events(),
              (std::vector<std::string>{"describeRequested manual", "describeCompleted"}));
    auto call = describer->calls().at(0);
    EXPECT_EQ(call.verbosity, VerbosityLevel::detailed);
    EXPECT_EQ(call.ocrGrounding, OCRGrounding::off);
    EXPECT_FALSE(call.contentRect); // nothing learned yet: the whole frame
    // total_ms is 0 because the fixture clock does not move during the call, and desc_chars=20 is
    // the length of "A slide about sales.".
    EXPECT_EQ(recordLog.linesStartingWith("describeCompleted"),
              (std::vector<std::string>{
                  "describeCompleted source=manual total_ms=0 model=qwen desc_chars=20"}));
}

TEST_F(DescribeFlowTest, ASecondRequestJoinsTheDescribeInFlight) {
    startWatching();
    auto first = describeInBackground(VerbosityLevel::brief);
    ASSERT_TRUE(describer->waitForCalls(1));
    // The joining request's verbosity, grounding and prefix all differ and are ignored: it gets
    // the first request's result, and only "Working" is queued for it.
    auto second = describeInBackground(VerbosityLevel::detailed, OCRGrounding::off, "Ignored.");
    // Releasing only after "Working" is spoken makes sure the second request really joined the
    // held call rather than arriving after it finished.
    ASSERT_TRUE(waitUntil([&] { return speech->count("Working") == 1; }));
    describer->release("One picture.");

    EXPECT_EQ(first.get().text, "One picture.");
    EXPECT_EQ(second.get().text, "One picture.");
    EXPECT_EQ(describer->callCount(), 1u);
    EXPECT_EQ(metrics->count("describeRequested manual"), 2u);
    EXPECT_EQ(metrics->count("describeCompleted"), 1u);
    EXPECT_EQ(speech->utterances(),
              (std::vector<Utterance>{{"Working", false}, {"One picture.", true}}));
}

TEST_F(DescribeFlowTest, AnUnchangedPictureReplaysTheCachedDescription) {
    startWatching(greyFrame(0.2, 1));
    auto first = describeInBackground();
    describer->release("Cached words.");
    first.get();
    // A replay must add no metric events, so the events are snapshotted here.
    auto eventsBefore = metrics->events();
    clearStates();

    // The prefix is trimmed and joined to the cached text with one space.
    SceneDescription replayed = coordinator->describeNow(VerbosityLevel::standard, OCRGrounding::on,
                                                         "  Now watching Slides, Deck. ");
    EXPECT_EQ(replayed.text, "Cached words.");
    EXPECT_EQ(describer->callCount(), 1u);
    EXPECT_EQ(metrics->events(), eventsBefore);
    // A replay changes no state and writes no new transcript entry.
    EXPECT_TRUE(stateLog().empty());
    EXPECT_EQ(transcriptLog().size(), 1u);
    EXPECT_TRUE(debugLog.contains("describeReplayed cached=true"));
    EXPECT_EQ(speech->utterances().back(),
              (Utterance{"Now watching Slides, Deck. Cached words.", true}));
}

TEST_F(DescribeFlowTest, TheCacheIsDroppedWhenSettingsOrThePictureChange) {
    struct Case {
        const char* name;
        VerbosityLevel verbosity;
        OCRGrounding ocrGrounding;
        double newLevel; // the picture's grey level at the second request
    };
    // Each case changes exactly one thing from the first request, which used standard verbosity,
    // recognition on and grey level 0.2.
    const Case cases[] = {
        {"verbosity", VerbosityLevel::detailed, OCRGrounding::on, 0.2},
        {"text recognition", VerbosityLevel::standard, OCRGrounding::off, 0.2},
        {"picture", VerbosityLevel::standard, OCRGrounding::on, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWatching(greyFrame(0.2, 1));
        auto first = describeInBackground();
        describer->release("First.");
        first.get();
        std::size_t callsBefore = describer->callCount();

        // In the two settings cases the level stays at 0.2, so only the changed setting can force
        // the new describer call.
        source->setFrame(greyFrame(c.newLevel, 2));
        auto second = describeInBackground(c.verbosity, c.ocrGrounding);
        ASSERT_TRUE(describer->waitForCalls(callsBefore + 1));
        describer->release("Second.");
        EXPECT_EQ(second.get().text, "Second.");
        EXPECT_FALSE(debugLog.contains("describeReplayed cached=true"));
    }
}

TEST_F(DescribeFlowTest, StopDuringADescribeDropsTheLateResult) {
    // With automatic description on, the brighter frame set below would prompt a follow-up if the
    // late result were accepted; the single describer call checked below shows it was not.
    coordinator->setAutoDescribeOnChange(true);
    startWatching();
    auto result = describeInBackground();
    ASSERT_TRUE(describer->waitForCalls(1));
    coordinator->stop();
    EXPECT_EQ(coordinator->state(), State::idle());
    source->setFrame(greyFrame(0.9, 5)); // would call for a follow-up if the result counted
    describer->release("Too late.");

    // The pending request fails with cancellation instead of returning the late text, and nothing
    // is spoken, written, reported or counted.
    EXPECT_THROW(result.get(), CancellationError);
    EXPECT_TRUE(speech->utterances().empty());
    EXPECT_TRUE(transcriptLog().empty());
    EXPECT_TRUE(errorLog().empty());
    EXPECT_EQ(metrics->count("describeCompleted"), 0u);
    EXPECT_EQ(describer->callCount(), 1u);
    EXPECT_EQ(stateLog().back(), State::idle());
}

TEST_F(DescribeFlowTest, FailedAndBlankDescriptionsAreSpokenAndReported) {
    struct Case {
        const char* name;
        std::optional<std::string> text; // absent: the describer fails
        std::exception_ptr failure;
        std::string expectedMessage;
    };
    // Blank and empty text both get the generic message. A describer error keeps its own message,
    // and a plain runtime error's message is trimmed of surrounding whitespace.
    const Case cases[] = {
        {"blank", std::string(" \n"), nullptr, "Description unavailable"},
        {"empty", std::string(""), nullptr, "Description unavailable"},
        {"daemon", std::nullopt,
         std::make_exception_ptr(OrvantaError::describerUnavailable("daemon returned no text")),
         "daemon returned no text"},
        {"other", std::nullopt, std::make_exception_ptr(std::runtime_error("  disk full \n")),
         "disk full"},
    };
    startWatching();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t spokenBefore = speech->utterances().size();
        std::size_t errorsBefore = errorLog().size();
        auto result = describeInBackground();
        if (c.text)
            describer->release(*c.text);
        else
            describer->fail(c.failure);
        try {
            result.get();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            // message() gives the text that is also written to the error log.
            EXPECT_EQ(WatchCoordinator::message(error), c.expectedMessage);
        }
        auto spoken = speech->utterances();
        ASSERT_EQ(spoken.size(), spokenBefore + 1);
        // Whatever the cause, the user hears the same generic phrase; the detail goes only to the
        // error log.
        EXPECT_EQ(spoken.back(), (Utterance{"Description unavailable", true}));
        auto reported = errorLog();
        ASSERT_EQ(reported.size(), errorsBefore + 1);
        EXPECT_EQ(reported.back(), c.expectedMessage);
        // A failed describe returns to watching the same target rather than going idle.
        EXPECT_EQ(coordinator->state(), State::watching(target));
    }
    // All four kinds of failure count under one metric name.
    EXPECT_EQ(metrics->count("errorOccurred descriptionUnavailable"), std::size(cases));
    EXPECT_TRUE(transcriptLog().empty());
}

TEST_F(DescribeFlowTest, ABlankDescriptionFailsWithEmptyDescription) {
    startWatching();
    auto result = describeInBackground();
    describer->release("\t \n");
    try {
        result.get();
        ADD_FAILURE() << "no error";
    } catch (const OrvantaError& error) {
        EXPECT_EQ(error.kind(), OrvantaError::Kind::emptyDescription);
    }
}

TEST_F(DescribeFlowTest, CaptureGuidanceIsSpokenAtMostOncePer120Seconds) {
    const std::string shortText = "Screen recording permission needs a restart to take effect. "
                                  "Please quit Orvanta and open it again.";
    const std::string longText =
        shortText + " If you already restarted, toggle the permission off and on in System "
                    "Settings, then restart once more.";
    struct Step {
        double advance;
        std::optional<std::string> spoken;
    };
    // The clock reads 0, 119.9, 120, 180 and 240 at the five steps. Guidance is said at 0, not at
    // 119.9, said again at exactly 120, then not at 180 and said at 240, so each repeat needs 120
    // seconds since the last spoken one. Every repeat uses the longer text.
    const Step steps[] = {
        {0, shortText}, {119.9, std::nullopt}, {0.1, longText}, {60, std::nullopt}, {60, longText}};
    for (const Step& step : steps) {
        clock.advance(step.advance);
        std::size_t before = speech->utterances().size();
        try {
            // Nothing is being watched, so each call fails with capture unavailable and is still
            // reported and counted even when the guidance stays silent.
            coordinator->describeNow(VerbosityLevel::standard, OCRGrounding::on); // no target
            ADD_FAILURE() << "no error";
        } catch (const OrvantaError& error) {
            EXPECT_EQ(error.kind(), OrvantaError::Kind::captureUnavailable);
        }
        auto spoken = speech->utterances();
        if (step.spoken) {
            ASSERT_EQ(spoken.size(), before + 1);
            EXPECT_EQ(spoken.back(), (Utterance{*step.spoken, true}));
        } else {
            EXPECT_EQ(spoken.size(), before);
        }
    }
    EXPECT_EQ(errorLog(), std::vector<std::string>(std::size(steps), "Capture unavailable"));
    EXPECT_EQ(metrics->count("errorOccurred captureUnavailable"), std::size(steps));
    EXPECT_EQ(metrics->count("describeRequested manual"), std::size(steps));
    // No state changes, because no describe ever began.
    EXPECT_TRUE(stateLog().empty());
}

TEST_F(DescribeFlowTest, WhereCaptureNeedsNoPermissionTheGuidanceIsAboutTheWindow) {
    captureGuidance = WatchCoordinator::CaptureGuidance::chooseWindowAgain;
    build();
    const std::string window = "Orvanta cannot see the chosen window. Make sure it is open, "
                               "then choose it again from the Orvanta menu.";
    // At 0, 60 and 120 seconds the window guidance is said only at 0 and 120, and unlike the
    // permission guidance it does not grow on repeat.
    for (double advance : {0.0, 60.0, 60.0}) {
        clock.advance(advance);
        EXPECT_THROW(coordinator->describeNow(VerbosityLevel::standard, OCRGrounding::on),
                     OrvantaError);
    }
    EXPECT_EQ(speech->spokenTexts(), (std::vector<std::string>{window, window}));
}

TEST_F(DescribeFlowTest, WithoutPermissionTheGuidanceNamesTheSetting) {
    permissionGranted = false;
    // With permission missing, the guidance names the setting to turn on, and the describer is
    // never called.
    startWatching(std::nullopt); // a target, but no frame yet
    EXPECT_THROW(coordinator->describeNow(VerbosityLevel::standard, OCRGrounding::on),
                 OrvantaError);
    EXPECT_EQ(speech->spokenTexts(),
              (std::vector<std::string>{
                  "Orvanta does not have screen recording permission. Open System Settings, "
                  "Privacy and Security, Screen and System Audio Recording, and turn on "
                  "Orvanta."}));
    EXPECT_EQ(describer->callCount(), 0u);
}

TEST_F(DescribeFlowTest, ConfirmingAPickedWindowPrefixesTheDescription) {
    // Before any watch starts, confirming fails silently, unlike describeNow's spoken guidance.
    EXPECT_THROW(coordinator->confirmPickedWindow(VerbosityLevel::standard, OCRGrounding::on),
                 OrvantaError);
    EXPECT_TRUE(speech->utterances().empty()); // nothing spoken or reported
    EXPECT_TRUE(errorLog().empty());

    startWatching();
    auto result = std::async(std::launch::async, [this] {
        return coordinator->confirmPickedWindow(VerbosityLevel::brief, OCRGrounding::on);
    });
    describer->release("Title slide.");
    EXPECT_EQ(result.get().text, "Title slide.");
    // The prefix is "Now watching", the target's app name and its title, joined to the description
    // with one space.
    EXPECT_EQ(speech->spokenTexts().back(), "Now watching Slides, Deck. Title slide.");
}

// A title is whatever the window's owner set: a line break or escape is not said, and a
// 10 KB title is cut to about a hundred characters instead of minutes of speech.
TEST_F(DescribeFlowTest, ThePickedWindowsTitleIsSaidCleanAndShort) {
    // In the spoken title the escape character and the line break each become a space. The cleaned
    // title "Deck [2J second line " is 21 characters, so 79 x's bring it to 100, after which it is
    // cut and an ellipsis added.
    target.title = "Deck\x1b[2J\nsecond line " + std::string(10000, 'x');
    startWatching();
    auto result = std::async(std::launch::async, [this] {
        return coordinator->confirmPickedWindow(VerbosityLevel::brief, OCRGrounding::on);
    });
    describer->release("Title slide.");
    result.get();
    EXPECT_EQ(speech->spokenTexts().back(), "Now watching Slides, Deck [2J second line " +
                                                std::string(79, 'x') + "…. Title slide.");
}

TEST_F(DescribeFlowTest, ABlankPrefixIsLeftOut) {
    startWatching();
    // A whitespace-only prefix is dropped entirely, leaving no leading space before the
    // description.
    auto result = describeInBackground(VerbosityLevel::standard, OCRGrounding::on, " \n ");
    describer->release("Words.");
    result.get();
    EXPECT_EQ(speech->spokenTexts().back(), "Words.");
}

TEST_F(DescribeFlowTest, AFailedStartLeavesTheCoordinatorIdleAndSaysWhy) {
    // Every start of the source now throws capture unavailable.
    source->failStarts(std::make_exception_ptr(OrvantaError::captureUnavailable()));
    EXPECT_THROW(coordinator->start(target), OrvantaError);
    EXPECT_EQ(coordinator->state(), State::idle());
    EXPECT_FALSE(coordinator->currentTarget());
    // The state log holds a single idle report, and no target is kept.
    EXPECT_EQ(stateLog(), (std::vector<State>{State::idle()}));
    EXPECT_EQ(errorLog(), (std::vector<std::string>{"Capture unavailable"}));
    EXPECT_EQ(metrics->events(), (std::vector<std::string>{"errorOccurred captureUnavailable"}));
    EXPECT_EQ(speech->utterances().size(), 1u); // the guidance
}

TEST_F(DescribeFlowTest, QuestionsUseTheFrozenFrameAndAlwaysReleaseIt) {
    // The frame's timestamp 10 becomes the frozen frame's capturedAt.
    startWatching(greyFrame(0.3, 10));
    // Without a freeze the question fails through the answering step.
    EXPECT_THROW(coordinator->answerFrozenFrame("What is shown?"), FrozenFrameQAError);
    EXPECT_EQ(speech->utterances().back(), (Utterance{"Answer unavailable", true}));
    EXPECT_EQ(errorLog().back(), "There is no frozen frame to answer questions about.");

    FrozenFrame frozen = coordinator->freezeFrameForQuestion();
    EXPECT_EQ(frozen.capturedAt, 10);
    source->setFrame(greyFrame(0.9, 11));
    // Freezing again while frozen keeps the first frame and ignores the newer one at 11.
    EXPECT_EQ(coordinator->freezeFrameForQuestion().capturedAt, 10); // stays frozen
    // The question is trimmed before answering, and the frozen frame is released once the answer
    // is given.
    FrameQuestionAnswer answer = coordinator->answerFrozenFrame(" What is shown? ");
    EXPECT_EQ(answer.text, "Stub answer for: What is shown?");
    EXPECT_EQ(speech->utterances().back(), (Utterance{"Stub answer for: What is shown?", true}));
    EXPECT_FALSE(coordinator->frozenFrame());
    EXPECT_EQ(recordLog.linesStartingWith("answerCompleted"),
              (std::vector<std::string>{"answerCompleted total_ms=0"}));

    coordinator->freezeFrameForQuestion();
    // A blank question fails and still releases the frozen frame.
    EXPECT_THROW(coordinator->answerFrozenFrame("   "), FrozenFrameQAError);
    EXPECT_FALSE(coordinator->frozenFrame());
    // Every attempt logs questionAsked first, including the one made without a freeze.
    EXPECT_EQ(metrics->events(),
              (std::vector<std::string>{"questionAsked", "errorOccurred questionUnavailable",
                                        "questionAsked", "answerCompleted", "questionAsked",
                                        "errorOccurred questionUnavailable"}));

    coordinator->stop();
    // Once stopped, there is nothing to freeze, so freezing fails.
    EXPECT_THROW(coordinator->freezeFrameForQuestion(), OrvantaError);
}

} // namespace
} // namespace orvanta::testing
