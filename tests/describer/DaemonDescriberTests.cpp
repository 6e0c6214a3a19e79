// What DaemonDescriber sends: recorded by the stand-in daemon, mode "normal".
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/describer/DaemonDescriber.hpp"
#include "tests/support/StandInPng.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace orvanta {
namespace {

class ScriptedRecognizer : public OCRTextRecognizing {
  public:
    std::vector<std::string> lines;
    std::vector<TextBox> boxes; // none: a recogniser that knows no boxes
    std::vector<int> wordHeights;
    // recognizeLines goes through recognizeTextLines, so setting this makes both entry points
    // throw "engine missing". The describer must report that text and carry on.
    bool fail = false;
    std::vector<std::string> recognizeTextLines(const Image&) override {
        if (fail)
            throw std::runtime_error("engine missing");
        return lines;
    }
    RecognizedLines recognizeLines(const Image& image) override {
        return {recognizeTextLines(image), boxes, wordHeights};
    }
};

// Each test gets a fresh home, where the fake daemon reads its mode and appends its requests and
// pids. It also gets a separate temporary directory where the describer writes the PNG it sends.
class DaemonDescriberTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake daemon behaves normally by default; a test that needs another behaviour
        // overwrites this file.
        std::ofstream(home / "mode") << "normal\n";
        makeDescriber(std::nullopt);
    }

    // Calling this again replaces the describer built in SetUp, so a test can switch language. The
    // new describer shares the same recognizer, sinks and directories.
    void makeDescriber(std::optional<std::string> language) {
        DaemonDescriber::Environment environment;
        environment.language = std::move(language);
        environment.temporaryDirectory = temporary.path();
        // Both sinks append under the same mutex that a test locks before reading the lists, so
        // reads and late writes do not overlap.
        environment.standardError = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            errors.push_back(line);
        };
        environment.debugLog = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            debug.push_back(line);
        };
        describer = std::make_unique<DaemonDescriber>(
            DaemonDescriberConfig{"/usr/bin/python3",
                                  orvanta::test::testDataDir() + "/describer/fake_daemon.py",
                                  home.path().string()},
            recognizer, testing::writeStandInPng, environment);
    }

    // The daemon appends one JSON object per line, so the last line is the most recent request. An
    // empty or missing file leaves `last` empty and the parse throws.
    nlohmann::json lastRequest() {
        std::ifstream in(home / "requests");
        std::string line, last;
        while (std::getline(in, line))
            last = line;
        return nlohmann::json::parse(last);
    }

    testing::TempDirectory home;
    testing::TempDirectory temporary;
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::unique_ptr<DaemonDescriber> describer;
    // 300 wide and 200 high; the width reappears as diagnostics->imageWidth when nothing is
    // cropped.
    CapturedFrame frame{Image::filled(300, 200, 1, 1, 1), 0};
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<std::string> debug;
};

// The describer reads a ScriptedRecognizer through a shared pointer, so a test can change lines,
// boxes, word heights or the failure switch after the describer is built. Whatever is set is
// returned unchecked, including boxes or word heights whose count differs from the lines.
TEST_F(DaemonDescriberTest, RecognisedLinesAreCutToTheBudgetAndCounted) {
    // 50 lines of 10 digits each; 40 are kept. The character count is 40 × 10 = 400 plus 39, one
    // for each join between kept lines, giving the 439 checked below.
    recognizer->lines = std::vector<std::string>(50, "0123456789");
    auto scene = describer->describe(frame, VerbosityLevel::detailed, OCRGrounding::on);
    auto request = lastRequest();
    EXPECT_EQ(request["cmd"], "describe");
    EXPECT_EQ(request["verbosity"], "detailed");
    EXPECT_EQ(request["use_ocr"], true);
    EXPECT_EQ(request["ocr_lines"].size(), 40u);
    EXPECT_FALSE(request.contains("question"));
    std::string path = request["image_path"];
    EXPECT_EQ(std::filesystem::path(path).parent_path(), temporary.path());
    // rfind(prefix, 0) == 0 is a starts-with test on the file name.
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("orvanta-describe-", 0), 0u);
    // The PNG is already removed by the time describe returns.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(scene.diagnostics);
    EXPECT_EQ(scene.diagnostics->ocrLineCount, 40);
    EXPECT_EQ(scene.diagnostics->ocrCharCount, 439);
    EXPECT_TRUE(scene.diagnostics->ocrMs);
    EXPECT_EQ(scene.diagnostics->imageWidth, 300);
    // 12 is the elapsed time that the fake daemon reports in its reply, not a local measurement.
    EXPECT_EQ(scene.diagnostics->daemonElapsedMs, 12);
    // Nothing is cropped here, so no "describeInput cropped=" line is logged.
    EXPECT_TRUE(debug.empty());
}

// Box i starts at y = 30 × i and word height i is 10 + i. The last kept entry, index 39, therefore
// carries y = 1170 and height 49, which shows the first 40 are kept in order.
TEST_F(DaemonDescriberTest, BoxesFollowTheKeptLinesAndChangesAndLanguageAreAsked) {
    makeDescriber("de");
    recognizer->lines = std::vector<std::string>(50, "0123456789");
    for (int i = 0; i < 50; ++i) {
        recognizer->boxes.push_back({10, 30 * i, 200, 20});
        recognizer->wordHeights.push_back(10 + i);
    }
    describer->describe(frame, VerbosityLevel::standard, OCRGrounding::on);
    auto request = lastRequest();
    ASSERT_EQ(request["ocr_line_boxes"].size(), 40u);
    EXPECT_EQ(request["ocr_line_boxes"][39], nlohmann::json({10, 1170, 200, 20}));
    ASSERT_EQ(request["ocr_line_word_heights"].size(), 40u);
    EXPECT_EQ(request["ocr_line_word_heights"][39], 49);
    EXPECT_EQ(request["language"], "de");
    EXPECT_FALSE(request.contains("changes_only"));

    // Same request as describe, plus changes_only; describe itself omits the member rather than
    // sending false.
    describer->describeChanges(frame, VerbosityLevel::standard, OCRGrounding::on, std::nullopt);
    EXPECT_EQ(lastRequest()["changes_only"], true);

    // Word heights that do not match the lines one to one are not sent; nor are boxes,
    // and without boxes no word heights either.
    recognizer->wordHeights.resize(3);
    describer->describe(frame, VerbosityLevel::standard, OCRGrounding::on);
    EXPECT_TRUE(lastRequest().contains("ocr_line_boxes"));
    EXPECT_FALSE(lastRequest().contains("ocr_line_word_heights"));
    // resize(50, 20) restores the count with value 20 for entries 3..49; the boxes then drop to 3
    // against 50 lines.
    recognizer->wordHeights.resize(50, 20);
    recognizer->boxes.resize(3);
    describer->describe(frame, VerbosityLevel::standard, OCRGrounding::on);
    EXPECT_FALSE(lastRequest().contains("ocr_line_boxes"));
    EXPECT_FALSE(lastRequest().contains("ocr_line_word_heights"));
}

// Recognition was asked for, so use_ocr stays true, but ocr_lines is sent as an empty array. ocrMs
// is still recorded, because the attempt took time.
TEST_F(DaemonDescriberTest, FailedRecognitionStillDescribesWithoutGrounding) {
    recognizer->fail = true;
    auto scene = describer->describe(frame, VerbosityLevel::brief, OCRGrounding::on);
    auto request = lastRequest();
    EXPECT_EQ(request["use_ocr"], true);
    EXPECT_EQ(request["ocr_lines"], nlohmann::json::array());
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "OCR failed, continuing without grounding: engine missing"}));
    EXPECT_EQ(scene.diagnostics->ocrLineCount, 0);
    EXPECT_EQ(scene.diagnostics->ocrCharCount, 0);
    EXPECT_TRUE(scene.diagnostics->ocrMs);
}

TEST_F(DaemonDescriberTest, WithoutRecognitionNoLinesAndNoRecognitionFigures) {
    recognizer->lines = {"never sent"};
    // Width 100.2 and height 50.1 become 101×51: the fractional crop grows to whole pixels rather
    // than shrinking.
    auto scene = describer->describe(frame, VerbosityLevel::standard, OCRGrounding::off,
                                     Rect{10.4, 20.6, 100.2, 50.1});
    auto request = lastRequest();
    // With recognition off, the four members are cmd, image_path, verbosity and use_ocr; no ocr_*
    // member and no language is sent.
    EXPECT_EQ(request.size(), 4u);
    EXPECT_EQ(request["use_ocr"], false);
    EXPECT_FALSE(scene.diagnostics->ocrMs);
    EXPECT_FALSE(scene.diagnostics->ocrLineCount);
    EXPECT_EQ(scene.diagnostics->imageWidth, 101);
    EXPECT_EQ(scene.diagnostics->imageHeight, 51);
    EXPECT_EQ(debug, (std::vector<std::string>{"describeInput cropped=101x51"}));
}

// An ask request has three members: cmd, image_path and the first string of the pair. The second
// string ("long prompt") is not sent. The ask PNG is also gone afterwards, leaving the temporary
// directory empty.
TEST_F(DaemonDescriberTest, QuestionsSendTheWholeFrameAndOnlyTheQuestion) {
    auto answer = describer->answer(frame, {"What is the title?", "long prompt"});
    EXPECT_EQ(answer, (FrameQuestionAnswer{"Answer", "fake"}));
    auto request = lastRequest();
    EXPECT_EQ(request.size(), 3u);
    EXPECT_EQ(request["question"], "What is the title?");
    std::string path = request["image_path"];
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("orvanta-ask-", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

TEST_F(DaemonDescriberTest, AnImageThatCannotBeWrittenIsReportedAndNothingIsSent) {
    // With the directory gone the PNG cannot be written. The missing pids file then shows that no
    // daemon was launched for the failed request.
    std::filesystem::remove_all(temporary.path());
    try {
        describer->describe(frame, VerbosityLevel::brief, OCRGrounding::off);
        ADD_FAILURE();
    } catch (const OrvantaError& error) {
        EXPECT_EQ(error.message(), "failed to encode PNG for describe request");
    }
    EXPECT_FALSE(std::filesystem::exists(home / "pids"));
    std::filesystem::create_directories(temporary.path()); // for the folder's own clean-up
}

// In "remote" mode the fake daemon reports a server and times out on it. The notice about the
// picture leaving goes to standard error once for the three calls, while the fallback line is
// logged on each call.
TEST_F(DaemonDescriberTest, PicturesLeavingTheComputerAreAnnouncedOnceAndFallbacksLogged) {
    std::ofstream(home / "mode") << "remote\n";
    describer->describe(frame, VerbosityLevel::standard, OCRGrounding::off);
    describer->describe(frame, VerbosityLevel::brief, OCRGrounding::off);
    describer->answer(frame, {"What is it?", "What is it?"});

    std::lock_guard lock(mutex);
    EXPECT_EQ(errors, std::vector<std::string>{"Sending the picture to gpu.example for "
                                               "description."});
    const std::string fallback = "describerFallback reason=the description server at "
                                 "gpu.example gave no answer (timed out)";
    EXPECT_EQ(std::count(debug.begin(), debug.end(), fallback), 3);
}

} // namespace
} // namespace orvanta
