/*
 * Checks the pure formatting helpers in watchlog: how numbers and scores are printed, how model
 * names map to usage families, and how the describeCompleted line and usage breakdown are built
 * from a SceneDescription and its optional diagnostics.
 */
#include "OrvantaKit/watch/WatchLogLines.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(WatchLogLines, FormatsNumbersAsTheLogExpects) {
    // Whole numbers keep a trailing .0, scores are printed with four decimals, and milliseconds
    // truncate (1.2349 s → 1234) and clamp negatives to 0.
    EXPECT_EQ(watchlog::shortestDouble(10), "10.0");
    EXPECT_EQ(watchlog::shortestDouble(0.35), "0.35");
    EXPECT_EQ(watchlog::shortestDouble(0), "0.0");
    EXPECT_EQ(watchlog::shortestDouble(2.5), "2.5");
    EXPECT_EQ(watchlog::diffScore(std::nullopt), "nil");
    EXPECT_EQ(watchlog::diffScore(0.012345), "0.0123");
    EXPECT_EQ(watchlog::diffScore(1.0), "1.0000");
    EXPECT_EQ(watchlog::wholeMilliseconds(1.2349), 1234);
    EXPECT_EQ(watchlog::wholeMilliseconds(-0.5), 0);
}

TEST(WatchLogLines, MatchesModelFamiliesCaseInsensitively) {
    EXPECT_EQ(watchlog::modelFamily("Qwen"), UsageModelUsed::qwen);
    EXPECT_EQ(watchlog::modelFamily("FASTVLM"), UsageModelUsed::fastvlm);
    // Only an exact family name matches, ignoring case, so a versioned name such as qwen2.5 falls
    // to other.
    EXPECT_EQ(watchlog::modelFamily("qwen2.5"), UsageModelUsed::other);
    EXPECT_EQ(watchlog::modelFamily("ocr"), UsageModelUsed::other);
}

TEST(WatchLogLines, CompletedLineListsThePresentFiguresInOrder) {
    SceneDescription description;
    description.text = "Café slide"; // ten characters, eleven bytes
    description.modelUsed = "fastvlm";
    // Without diagnostics only the source, total time, model and character count appear, and
    // characters are counted, not bytes.
    EXPECT_EQ(watchlog::describeCompletedLine(UsageDescribeSource::manual, 12, description),
              "describeCompleted source=manual total_ms=12 model=fastvlm desc_chars=10");

    DescribeDiagnostics d;
    d.daemonElapsedMs = 900;
    d.generationMs = 700;
    d.modelLoadMs = 0;
    d.modelWarm = true;
    d.rungsTried = 2;
    d.rungIndex = 1;
    d.ocrMs = 40;
    d.ocrLineCount = 3;
    d.ocrCharCount = 57;
    d.imageWidth = 1280;
    d.imageHeight = 720;
    description.diagnostics = d;
    EXPECT_EQ(watchlog::describeCompletedLine(UsageDescribeSource::automatic, 950, description),
              "describeCompleted source=auto total_ms=950 daemon_ms=900 generation_ms=700 "
              "model_load_ms=0 model=fastvlm warm=true rungs=2 rung_index=1 ocr_ms=40 "
              "ocr_lines=3 ocr_chars=57 desc_chars=10 img=1280x720");

    d.imageHeight.reset(); // half a size is left out
    d.modelWarm = false;
    description.diagnostics = d;
    std::string line =
        watchlog::describeCompletedLine(UsageDescribeSource::automatic, 950, description);
    EXPECT_NE(line.find(" warm=false "), std::string::npos);
    // The image size is printed only when both width and height are present.
    EXPECT_EQ(line.find("img="), std::string::npos);

    UsageDescribeBreakdown breakdown = watchlog::describeBreakdown(description);
    EXPECT_EQ(breakdown.daemonElapsedMs, 900);
    EXPECT_EQ(breakdown.rungsTried, 2);
    EXPECT_EQ(breakdown.imageWidth, 1280);
    // The breakdown keeps the width even though the height is missing.
    EXPECT_FALSE(breakdown.imageHeight);
    EXPECT_EQ(breakdown.descriptionChars, 10);
    EXPECT_EQ(breakdown.modelUsed, UsageModelUsed::fastvlm);
    EXPECT_EQ(breakdown.modelWarm, false);
}

} // namespace
} // namespace orvanta
