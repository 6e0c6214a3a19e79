#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/core/DescribeDiagnostics.hpp"
#include "OrvantaKit/core/ErrorMessage.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/ReadySpeech.hpp"
#include "OrvantaKit/core/UsageTypes.hpp"
#include "OrvantaKit/core/VerbosityLevel.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(CaptureTarget, MenuTitle) {
    struct Case {
        CaptureTarget target;
        std::string expected;
    } cases[] = {
        {{"1", "Stub Meeting App", "Shared Screen", true}, "Stub Meeting App - Shared Screen"},
        {{"2", "Zoom", "Meeting", false}, "Zoom - Meeting (minimized)"},
        {{"3", "App", "", true}, "App - "},
        // Shown and printed (`orvanta windows`): no escapes, no fake second line.
        {{"4", "term\x1b]0;x\x07", "Deck\n42\tOther - window", true},
         "term ]0;x  - Deck 42 Other - window"},
        {{"5", "App", "Bad \xff title\u202E", true}, "App - Bad \uFFFD title"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.target.menuTitle(), c.expected);
}

TEST(VerbosityLevel, RawValuesRoundTripAndRejectOtherSpellings) {
    for (VerbosityLevel level : allVerbosityLevels)
        EXPECT_EQ(verbosityLevelFromRaw(rawValue(level)), level);
    EXPECT_EQ(verbosityLevelFromRaw("brief"), VerbosityLevel::brief);
    for (const char* raw : {"", "Brief", "DETAILED", " standard", "standard "})
        EXPECT_FALSE(verbosityLevelFromRaw(raw).has_value()) << raw;
}

TEST(UsageTypes, RawValues) {
    EXPECT_EQ(rawValue(UsageDescribeSource::automatic), "auto");
    EXPECT_EQ(usageDescribeSourceFromRaw("auto"), UsageDescribeSource::automatic);
    EXPECT_EQ(usageErrorKindFromRaw("questionUnavailable"), UsageErrorKind::questionUnavailable);
    EXPECT_EQ(usageModelUsedFromRaw("fastvlm"), UsageModelUsed::fastvlm);
    EXPECT_FALSE(usageModelUsedFromRaw("Qwen").has_value());
    EXPECT_FALSE(usageDescribeSourceFromRaw("automatic").has_value());
}

TEST(DescribeDiagnostics, AbsentDiffersFromFalse) {
    DescribeDiagnostics absent, notWarm;
    notWarm.modelWarm = false;
    EXPECT_NE(absent, notWarm);
    absent.modelWarm = false;
    EXPECT_EQ(absent, notWarm);
}

TEST(ReadySpeech, OnlyWhenNeitherProvisioningNorAlreadySpoken) {
    EXPECT_TRUE(shouldSpeakReadySpeech(false, false));
    EXPECT_FALSE(shouldSpeakReadySpeech(true, false));
    EXPECT_FALSE(shouldSpeakReadySpeech(false, true));
    EXPECT_FALSE(shouldSpeakReadySpeech(true, true));
}

struct BlankError : std::exception {
    const char* what() const noexcept override { return " \n\t "; }
};

TEST(ErrorMessage, UserFacingMessageRule) {
    EXPECT_EQ(userFacingMessage(std::make_exception_ptr(
                  OrvantaError::describerUnavailable("daemon returned an empty answer"))),
              "daemon returned an empty answer");
    EXPECT_EQ(userFacingMessage(std::make_exception_ptr(OrvantaError::captureUnavailable())),
              "Capture unavailable");
    EXPECT_EQ(userFacingMessage(std::make_exception_ptr(OrvantaError::emptyDescription())),
              "Description unavailable");
    EXPECT_EQ(userFacingMessage(std::make_exception_ptr(std::runtime_error("  disk full\n"))),
              "disk full");
    // Only white space: the type's own name stands in.
    EXPECT_NE(userFacingMessage(std::make_exception_ptr(BlankError())).find("BlankError"),
              std::string::npos);
}

} // namespace
} // namespace orvanta
