/*
 * Runs runSelfTest with a recording speech output, a recording debug log and a string stream for
 * its printed verdict, then checks the exit code and the printed text. The default stub pipeline
 * passes, with one earcon and one interrupting spoken description. A fixed describer whose text
 * lacks the verbosity, or one that throws, makes the run fail and print the reason.
 */
#include "Orvanta/cli/SelfTest.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "tests/support/RecordingLog.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace orvanta::cli {
namespace {

// A describer that answers at once with a fixed text, or fails.
class FixedDescriber : public Describing {
  public:
    // With an error given, describe rethrows it instead of returning text; the frame, verbosity
    // and grounding are ignored.
    explicit FixedDescriber(std::string text, std::exception_ptr error = nullptr)
        : text_(std::move(text)), error_(std::move(error)) {}
    SceneDescription describe(const CapturedFrame&, VerbosityLevel, OCRGrounding) override {
        if (error_)
            std::rethrow_exception(error_);
        SceneDescription description;
        description.text = text_;
        return description;
    }

  private:
    std::string text_;
    std::exception_ptr error_;
};

class SelfTestRun : public ::testing::Test {
  protected:
    // A null describer leaves options.describer empty, and the first test shows the stub pipeline
    // is then used.
    int run(std::shared_ptr<Describing> describer = nullptr) {
        SelfTestOptions options;
        options.describer = std::move(describer);
        options.speechOutput = speech;
        options.debugLog = log.function();
        options.out = &out;
        return runSelfTest(options);
    }

    std::shared_ptr<RecordingSpeechOutput> speech = std::make_shared<RecordingSpeechOutput>();
    testing::RecordingLog log;
    std::ostringstream out;
};

TEST_F(SelfTestRun, PassesOnTheStubPipeline) {
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out.str(), "SELFTEST OK\n");
    // The first tick sees a change (one earcon), the second none; the one description is
    // the explicit detailed one, spoken interrupting.
    EXPECT_EQ(speech->earconCount(), 1);
    EXPECT_EQ(speech->spokenTexts(),
              (std::vector<std::string>{"Stub description for detailed verbosity."}));
    std::vector<bool> interruptingFlags;
    for (const auto& utterance : speech->utterances())
        interruptingFlags.push_back(utterance.interrupting);
    EXPECT_EQ(interruptingFlags, (std::vector<bool>{true}));
    // Both ticks are logged with a frame, and one of them has a diff score of zero, matching the
    // single earcon.
    EXPECT_EQ(log.linesStartingWith("tick hasFrame=true").size(), 2u);
    EXPECT_TRUE(log.contains("tick hasFrame=true diffScore=0.0000"));
}

TEST_F(SelfTestRun, FailsWhenTheDescriptionLacksTheVerbosity) {
    // The fixed text does not mention the verbosity it was asked for, so the check fails and the
    // run exits with 1.
    EXPECT_EQ(run(std::make_shared<FixedDescriber>("A standard picture.")), 1);
    EXPECT_EQ(out.str(), "description did not include verbosity\n");
}

TEST_F(SelfTestRun, PrintsTheDescribersFailure) {
    auto failing = std::make_shared<FixedDescriber>(
        "", std::make_exception_ptr(OrvantaError::describerUnavailable("daemon crashed")));
    EXPECT_EQ(run(failing), 1);
    EXPECT_EQ(out.str(), "daemon crashed\n");
    // On a describer failure the exception's message is printed, while the spoken output is a
    // fixed phrase.
    EXPECT_EQ(speech->spokenTexts(), (std::vector<std::string>{"Description unavailable"}));
}

} // namespace
} // namespace orvanta::cli
