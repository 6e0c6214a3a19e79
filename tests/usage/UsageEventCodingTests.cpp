#include "OrvantaKit/usage/UsageEventCoding.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace orvanta {
namespace {

using namespace usagecoding;

constexpr const char* installID = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
constexpr Instant march4 = 1741083072; // 2025-03-04T10:11:12Z

UsageEvent event(UsageEventKind kind) {
    UsageEvent result;
    result.kind = kind;
    result.timestamp = march4 + 0.75; // fractions are dropped
    result.appVersion = "1.2/beta";
    result.installID = installID;
    return result;
}

TEST(UsageEventCoding, LinesHaveSortedKeysNoSpacesNoEscapedSlashes) {
    struct Case {
        UsageEvent event;
        std::string line;
    };
    UsageEvent requested = event(UsageEventKind::describeRequested);
    requested.describeSource = UsageDescribeSource::automatic;
    UsageEvent ended = event(UsageEventKind::sessionEnd);
    ended.durationMs = 61000;
    UsageEvent failed = event(UsageEventKind::errorOccurred);
    failed.errorKind = UsageErrorKind::questionUnavailable;
    UsageEvent info = event(UsageEventKind::sessionInfo);
    info.chip = "Intel(R) Core(TM) i7 @ 2.80GHz";
    info.osVersion = "Debian GNU/Linux 12 (bookworm)";
    info.memoryGB = 15;
    info.freeDiskGB = 0;
    info.thermalState = 2;
    UsageEvent completed = event(UsageEventKind::describeCompleted);
    completed.latencyMs = 1235;
    completed.daemonElapsedMs = 900;
    completed.generationMs = 700;
    completed.modelLoadMs = 0;
    completed.rungsTried = 2;
    completed.ocrMs = 120;
    completed.ocrLineCount = 7;
    completed.ocrCharCount = 312;
    completed.descriptionChars = 250;
    completed.imageWidth = 1920;
    completed.imageHeight = 1080;
    completed.modelWarm = false;
    completed.modelUsed = UsageModelUsed::fastvlm;

    const std::string common = "\"appVersion\":\"1.2/beta\"";
    const std::string id = std::string("\"installID\":\"") + installID + "\"";
    const std::string time = "\"timestamp\":\"2025-03-04T10:11:12Z\"";
    const std::vector<Case> cases = {
        {event(UsageEventKind::questionAsked),
         "{" + common + "," + id + ",\"kind\":\"questionAsked\"," + time + "}\n"},
        {requested, "{" + common + ",\"describeSource\":\"auto\"," + id +
                        ",\"kind\":\"describeRequested\"," + time + "}\n"},
        {ended,
         "{" + common + ",\"durationMs\":61000," + id + ",\"kind\":\"sessionEnd\"," + time + "}\n"},
        {failed, "{" + common + ",\"errorKind\":\"questionUnavailable\"," + id +
                     ",\"kind\":\"errorOccurred\"," + time + "}\n"},
        {info, "{" + common + ",\"chip\":\"Intel(R) Core(TM) i7 @ 2.80GHz\",\"freeDiskGB\":0," +
                   id + ",\"kind\":\"sessionInfo\",\"memoryGB\":15," +
                   "\"osVersion\":\"Debian GNU/Linux 12 (bookworm)\",\"thermalState\":2," + time +
                   "}\n"},
        {completed, "{" + common +
                        ",\"daemonMs\":900,\"descriptionChars\":250,\"generationMs\":700,"
                        "\"imageHeight\":1080,\"imageWidth\":1920," +
                        id +
                        ",\"kind\":\"describeCompleted\",\"latencyMs\":1235,\"modelLoadMs\":0,"
                        "\"modelUsed\":\"fastvlm\",\"modelWarm\":false,\"ocrCharCount\":312,"
                        "\"ocrLineCount\":7,\"ocrMs\":120,\"rungsTried\":2," +
                        time + "}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeLine(c.event), c.line);
        // Decoding gives the event back with whole seconds.
        UsageEvent expected = c.event;
        expected.timestamp = march4;
        EXPECT_EQ(decodeLine(c.line.substr(0, c.line.size() - 1)), expected) << c.line;
    }
}

TEST(UsageEventCoding, TextThatIsNotUTF8CannotBeEncoded) {
    UsageEvent info = event(UsageEventKind::sessionInfo);
    info.chip = std::string("bad \xC3\x28 text");
    EXPECT_EQ(encodeLine(info), std::nullopt);
}

TEST(UsageEventCoding, DamagedOrIncompleteLinesAreRejected) {
    const std::string good = encodeLine(event(UsageEventKind::sessionStart))->substr(0);
    const std::string body = good.substr(0, good.size() - 1);
    EXPECT_TRUE(decodeLine(body));
    const std::vector<std::string> bad = {
        "",
        "garbage",
        "[1,2]",
        body.substr(0, body.size() / 2), // cut short
        R"({"appVersion":"1","installID":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","kind":"nap","timestamp":"2025-03-04T10:11:12Z"})",
        R"({"appVersion":"1","installID":"not-a-uuid","kind":"sessionStart","timestamp":"2025-03-04T10:11:12Z"})",
        R"({"appVersion":"1","installID":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","kind":"sessionStart","timestamp":"yesterday"})",
        R"({"installID":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","kind":"sessionStart","timestamp":"2025-03-04T10:11:12Z"})",
        R"({"appVersion":"1","installID":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","kind":"sessionEnd","durationMs":"5","timestamp":"2025-03-04T10:11:12Z"})",
        R"({"appVersion":"1","installID":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","kind":"describeCompleted","modelWarm":1,"timestamp":"2025-03-04T10:11:12Z"})",
    };
    for (const auto& line : bad)
        EXPECT_EQ(decodeLine(line), std::nullopt) << line;
}

TEST(UsageEventCoding, LowerCaseInstallIDsAndOffsetsAreRead) {
    auto decoded = decodeLine(
        R"({"appVersion":"1","installID":"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3","kind":"sessionStart","timestamp":"2025-03-04T12:11:12+02:00"})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->installID, installID);
    EXPECT_EQ(decoded->timestamp, march4);
}

TEST(UsageEventCoding, EveryTimestampReadIsWrittenBackInTheSameFourDigitForm) {
    const struct {
        const char* text;
        std::optional<std::string> written;
    } cases[] = {
        {"0225-03-04T10:11:12+02:00", "0225-03-04T08:11:12Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:59-01:00", std::nullopt}, // would be year 10000
        {"0000-01-01T00:30:00+01:00", std::nullopt}, // would be year -1
    };
    for (const auto& c : cases) {
        auto instant = parseTimestamp(c.text);
        ASSERT_EQ(instant.has_value(), c.written.has_value()) << c.text;
        if (instant) {
            EXPECT_EQ(formatTimestamp(*instant), *c.written) << c.text;
            EXPECT_EQ(parseTimestamp(formatTimestamp(*instant)), instant) << c.text;
        }
    }
}

TEST(UsageEventCoding, DecodeLinesSkipsBlankAndDamagedLinesAndReadsUnterminatedLast) {
    std::string first = *encodeLine(event(UsageEventKind::sessionStart));
    std::string last = *encodeLine(event(UsageEventKind::questionAsked));
    last.pop_back();
    auto events = decodeLines(first + "\n{\"kind\":\ngarbage\n\n" + last);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, UsageEventKind::sessionStart);
    EXPECT_EQ(events[1].kind, UsageEventKind::questionAsked);
}

TEST(UsageEventCoding, RandomUUIDsAreUpperCaseVersion4AndDiffer) {
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::string a = randomUUID(), b = randomUUID();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(canonicalUUID(a), a);
}

} // namespace
} // namespace orvanta
