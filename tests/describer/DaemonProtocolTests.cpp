/*
 * Exercises the line protocol with the describer daemon without starting a process. Requests
 * encode to one JSON line each and decode back field for field. Replies decode strictly and are
 * then checked per command: ping, preload, describe and ask each have their own required members,
 * and a reply with ok false surfaces the daemon's own error text. Reply text is cleaned of
 * reasoning blocks and chat markers before a minimum length in user-perceived characters is
 * applied. The fixed wording of each DaemonProtocolError is pinned down at the end.
 */
#include "OrvantaKit/describer/DaemonProtocolError.hpp"
#include "OrvantaKit/describer/DaemonProtocolText.hpp"
#include "OrvantaKit/describer/DaemonReply.hpp"
#include "OrvantaKit/describer/DaemonRequest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace orvanta {
namespace {

// Runs the work and returns the description of any DaemonProtocolError it throws, storing the kind
// when a pointer is given. "<no failure>" makes a missing throw show up as a plain string
// mismatch. Other exception types are not caught and fail the test.
std::string failureText(const std::function<void()>& work,
                        DaemonProtocolError::Kind* kind = nullptr) {
    try {
        work();
    } catch (const DaemonProtocolError& error) {
        if (kind)
            *kind = error.kind();
        return error.description();
    }
    return "<no failure>";
}

// Exactly 50 characters, comfortably above the 40-character minimum for a description.
const std::string sentence50 = "The slide lists four quarterly results in a table.";

TEST(DaemonRequestTest, PingIsFourteenBytesAndALineFeed) {
    // {"cmd":"ping"} is 14 bytes, and the trailing line feed is what ends a request on the pipe.
    EXPECT_EQ(DaemonRequest::command("ping").encodedLine(), "{\"cmd\":\"ping\"}\n");
}

// Unset optional fields are left out entirely, so only cmd, image_path, verbosity and use_ocr
// appear. Decoding the line gives back an equal request.
TEST(DaemonRequestTest, DescribeWithoutRecognitionHasExactlyFourMembers) {
    DaemonRequest request;
    request.cmd = "describe";
    request.imagePath = "/tmp/a b.png";
    request.verbosity = "brief";
    request.useOCR = false;
    auto object = nlohmann::json::parse(request.encodedLine());
    EXPECT_EQ(object.size(), 4u);
    EXPECT_EQ(object["use_ocr"], false);
    EXPECT_EQ(DaemonRequest::decode(request.encodedLine()), request);
}

TEST(DaemonRequestTest, RoundTripsEveryFieldAndRequiresCmd) {
    DaemonRequest request;
    request.cmd = "describe";
    request.imagePath = "/tmp/x.png";
    request.verbosity = "detailed";
    request.useOCR = true;
    // Set but empty is kept apart from unset: it is written as "ocr_lines":[] rather than omitted.
    request.ocrLines = std::vector<std::string>{};
    request.question = "Wer? \u00e9\u4e2d";
    request.ocrLineBoxes = std::vector<std::array<int, 4>>{{10, 20, 300, 40}};
    request.ocrLineWordHeights = std::vector<int>{31};
    request.changesOnly = true;
    request.language = "de";
    std::string line = request.encodedLine();
    ASSERT_EQ(line.back(), '\n');
    // The only line feed is the final one; text containing non-ASCII characters must not introduce
    // another.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find("\"ocr_lines\":[]"), std::string::npos);
    EXPECT_NE(line.find("\"ocr_line_boxes\":[[10,20,300,40]]"), std::string::npos);
    EXPECT_NE(line.find("\"ocr_line_word_heights\":[31]"), std::string::npos);
    EXPECT_NE(line.find("\"changes_only\":true"), std::string::npos);
    // decode accepts a line without its line feed.
    EXPECT_EQ(DaemonRequest::decode(line.substr(0, line.size() - 1)), request);
    // JSON escapes such as \/ are undone on decode.
    EXPECT_EQ(DaemonRequest::decode(R"({"cmd":"ask","image_path":"\/tmp\/q.png"})").imagePath,
              "/tmp/q.png");
    // A request without cmd fails inside the JSON library, not as a DaemonProtocolError.
    EXPECT_THROW(DaemonRequest::decode(R"({"image_path":"x"})"), nlohmann::json::exception);
}

// A ping reply is accepted only with ok true and pong true. Anything else, including pong missing
// or false, is an invalidResponse with one fixed text.
TEST(DaemonReplyTest, PingRule) {
    EXPECT_NO_THROW(DaemonReply::decode(R"({"ok":true,"pong":true})").validatePingReply());
    for (const char* line :
         {R"({"ok":true})", R"({"ok":false,"pong":true})", R"({"ok":true,"pong":false})"}) {
        DaemonProtocolError::Kind kind{};
        EXPECT_EQ(failureText([&] { DaemonReply::decode(line).validatePingReply(); }, &kind),
                  "invalid daemon response: ping reply was not pong")
            << line;
        EXPECT_EQ(kind, DaemonProtocolError::Kind::invalidResponse);
    }
}

// With ok false, describe, ask and preload all throw daemonFailure carrying the daemon's error
// text, or a fixed fallback when it sends none.
TEST(DaemonReplyTest, FailuresCarryTheDaemonTextForEveryCommand) {
    for (const char* line : {R"({"ok":false})", R"({"ok":false,"error":"Model load failed: x"})"}) {
        auto reply = DaemonReply::decode(line);
        std::string expected = reply.error.value_or("daemon returned an unknown error");
        DaemonProtocolError::Kind kind{};
        EXPECT_EQ(failureText([&] { reply.sceneDescription(std::nullopt); }, &kind), expected);
        EXPECT_EQ(kind, DaemonProtocolError::Kind::daemonFailure);
        EXPECT_EQ(failureText([&] { reply.frameQuestionAnswer(); }), expected);
        EXPECT_EQ(failureText([&] { reply.validatePreloadReply(); }), expected);
    }
}

TEST(DaemonReplyTest, PreloadNeedsPreloadingTrue) {
    // A preload reply must carry preloading true; false and missing give the same error.
    EXPECT_NO_THROW(DaemonReply::decode(R"({"ok":true,"preloading":true})").validatePreloadReply());
    for (const char* line : {R"({"ok":true,"preloading":false})", R"({"ok":true})"})
        EXPECT_EQ(failureText([&] { DaemonReply::decode(line).validatePreloadReply(); }),
                  "invalid daemon response: missing preloading flag in successful preload reply");
}

// The checks run in a fixed order. Missing text comes first, then text too short to use (nine
// characters, even with every flag present), then model_used, ocr_grounded and grounding_dropped.
// The first failure found is the one reported, as case three shows: grounding_dropped is also
// missing there, yet model_used is named.
TEST(DaemonReplyTest, DescribeAcceptanceChecksInOrder) {
    auto reply = [](const std::string& members) {
        return DaemonReply::decode("{\"ok\":true" + members + "}");
    };
    std::string text = ",\"text\":\"" + sentence50 + "\"";
    struct Case {
        std::string members;
        std::string expected;
    } cases[] = {
        {"", "invalid daemon response: missing text in successful describe reply"},
        {R"(,"text":"too short","model_used":"m","ocr_grounded":true,"grounding_dropped":false)",
         "daemon returned unusable description text"},
        {text + R"(,"ocr_grounded":true)",
         "invalid daemon response: missing model_used in successful describe reply"},
        {text + R"(,"model_used":"m","grounding_dropped":false)",
         "invalid daemon response: missing ocr_grounded in successful describe reply"},
        {text + R"(,"model_used":"m","ocr_grounded":false)",
         "invalid daemon response: missing grounding_dropped in successful describe reply"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureText([&] { reply(c.members).sceneDescription(std::nullopt); }), c.expected)
            << c.members;
}

TEST(DaemonReplyTest, FortyUserPerceivedCharactersIsTheMinimum) {
    auto describe = [](const std::string& text) {
        DaemonReply reply;
        reply.ok = true;
        // The text is trimmed before it is counted, so the added spaces and line feed neither help
        // reach the minimum nor appear in the result.
        reply.text = "  " + text + "\n";
        reply.modelUsed = "m";
        reply.ocrGrounded = false;
        reply.groundingDropped = false;
        return reply.sceneDescription(std::nullopt);
    };
    EXPECT_EQ(describe(std::string(40, 'a')).text, std::string(40, 'a'));
    EXPECT_EQ(failureText([&] { describe(std::string(39, 'a')); }),
              "daemon returned unusable description text");
    // 39 letters plus an e with a combining accent: 41 scalars, 40 characters.
    EXPECT_NO_THROW(describe(std::string(39, 'a') + "e\u0301"));
    // 39 characters although 78 scalars.
    std::string accented;
    for (int i = 0; i < 39; ++i)
        accented += "e\u0301";
    EXPECT_THROW(describe(accented), DaemonProtocolError);
}

TEST(DaemonReplyTest, AcceptedDescriptionCarriesCleanedTextAndFlags) {
    // The reasoning block is removed, the spaces before the sentence are trimmed, and the unknown
    // "extra" member is ignored. No figures and no local diagnostics mean no diagnostics at all.
    auto reply = DaemonReply::decode(
        R"({"ok":true,"text":"<think>plan\nmore</think>  )" + sentence50 +
        R"(","model_used":"qwen","ocr_grounded":true,"grounding_dropped":true,"extra":[1]})");
    auto scene = reply.sceneDescription(std::nullopt);
    EXPECT_EQ(scene.text, sentence50);
    EXPECT_EQ(scene.modelUsed, "qwen");
    EXPECT_TRUE(scene.ocrGrounded);
    EXPECT_TRUE(scene.groundingDropped);
    EXPECT_FALSE(scene.diagnostics.has_value());
}

TEST(DaemonReplyTest, AskAcceptance) {
    // An ask reply needs only text and model_used. The end-of-turn marker is stripped from the
    // answer.
    EXPECT_EQ(DaemonReply::decode(R"({"ok":true,"text":"Answer<|im_end|>","model_used":"m"})")
                  .frameQuestionAnswer(),
              (FrameQuestionAnswer{"Answer", "m"}));
    // An unclosed reasoning block swallows everything after it, leaving nothing, which is reported
    // as an empty answer.
    EXPECT_EQ(failureText([] {
                  DaemonReply::decode(
                      R"({"ok":true,"text":"<think>never closed","model_used":"m"})")
                      .frameQuestionAnswer();
              }),
              "daemon returned an empty answer");
    EXPECT_EQ(failureText([] { DaemonReply::decode(R"({"ok":true})").frameQuestionAnswer(); }),
              "invalid daemon response: missing text in successful ask reply");
    EXPECT_EQ(
        failureText([] { DaemonReply::decode(R"({"ok":true,"text":"x"})").frameQuestionAnswer(); }),
        "invalid daemon response: missing model_used in successful ask reply");
}

// Each line here is an invalidResponse: text that is not JSON, a missing or non-boolean ok, an
// elapsed_ms that is a string or fractional, a top-level array, or text after the object.
TEST(DaemonReplyTest, MalformedLinesAreInvalidResponses) {
    for (const char* line :
         {"not json", R"({"pong":true})", R"({"ok":"yes"})", R"({"ok":true,"elapsed_ms":"12"})",
          R"({"ok":true,"elapsed_ms":1.5})", "[1,2]", R"({"ok":true} trailing)"}) {
        DaemonProtocolError::Kind kind{};
        std::string text = failureText([&] { DaemonReply::decode(line); }, &kind);
        EXPECT_EQ(kind, DaemonProtocolError::Kind::invalidResponse) << line;
        EXPECT_EQ(text.rfind("invalid daemon response: ", 0), 0u) << text;
    }
}

TEST(DaemonReplyTest, NullMembersCountAsAbsent) {
    DaemonProtocolError::Kind kind{};
    // A null error falls back to the fixed unknown-error text, as if the member were absent.
    auto failed = DaemonReply::decode(R"({"ok":false,"error":null,"text":null})");
    EXPECT_EQ(failureText([&] { failed.sceneDescription(std::nullopt); }, &kind),
              "daemon returned an unknown error");
    EXPECT_EQ(kind, DaemonProtocolError::Kind::daemonFailure);

    // Null figures count as absent, and with no local diagnostics either, no diagnostics are
    // produced.
    auto scene = DaemonReply::decode(R"({"ok":true,"text":")" + sentence50 +
                                     R"(","model_used":"m","ocr_grounded":false,)"
                                     R"("grounding_dropped":false,"elapsed_ms":null,)"
                                     R"("generation_ms":null,"model_warm":null,"rung_index":null})")
                     .sceneDescription(std::nullopt);
    EXPECT_EQ(scene.text, sentence50);
    EXPECT_FALSE(scene.diagnostics.has_value());

    // A null ok is reported as a missing member, not as a wrong type.
    EXPECT_EQ(failureText([] { DaemonReply::decode(R"({"ok":null})"); }),
              "invalid daemon response: missing member 'ok'");
}

// Figures survive encoding, including a modelWarm of false, which is kept apart from unset.
TEST(DaemonReplyTest, EncodedReplyReadsBack) {
    DaemonReply reply;
    reply.ok = true;
    reply.text = "t";
    reply.figures.daemonElapsedMs = 5;
    reply.figures.modelWarm = false;
    EXPECT_EQ(DaemonReply::decode(reply.encoded()), reply);
}

// The daemon's own figures come only from the reply and the local ones only from the caller.
// generationMs is set on neither side, so it stays unset in the result.
TEST(DaemonReplyTest, MergedDiagnosticsTakeDaemonAndLocalFiguresFromTheirOwnSides) {
    DaemonReply reply;
    reply.ok = true;
    reply.figures.daemonElapsedMs = 900;
    reply.figures.rungsTried = 2;
    DescribeDiagnostics local;
    local.daemonElapsedMs = 1; // ignored: daemon figures come from the reply
    local.ocrMs = 40;
    local.ocrLineCount = 3;
    local.imageWidth = 1440;
    local.imageHeight = 810;
    auto merged = reply.mergedDiagnostics(local);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->daemonElapsedMs, 900);
    EXPECT_EQ(merged->rungsTried, 2);
    EXPECT_EQ(merged->ocrMs, 40);
    EXPECT_EQ(merged->imageWidth, 1440);
    EXPECT_FALSE(merged->generationMs);

    DaemonReply bare;
    // A reply without figures and no local diagnostics merges to nothing.
    EXPECT_FALSE(bare.mergedDiagnostics(std::nullopt));
    DescribeDiagnostics onlyDaemon;
    onlyDaemon.modelWarm = true;
    // modelWarm is a daemon-side figure, so setting it locally adds nothing, and the merge still
    // yields nothing.
    EXPECT_FALSE(bare.mergedDiagnostics(onlyDaemon));
}

// The cases cover reasoning blocks removed wherever they are, an unclosed block cutting the rest,
// chat markers dropped while the word after a start marker is kept, inner line breaks kept, and
// outer white space trimmed, including a no-break space.
TEST(DaemonProtocolTextTest, Clean) {
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"<think>a\nb</think>  " + sentence50, sentence50},
        {"One <think>x</think>two<think>y</think> three", "One two three"},
        {"Keep this <think>unfinished\nreasoning", "Keep this"},
        {"Answer<|im_end|>", "Answer"},
        {"<|im_start|>assistant\n Hello \n", "assistant\n Hello"},
        {"\u00a0 plain \n\t", "plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DaemonProtocolText::clean(c.input), c.expected) << c.input;
}

// A timeout shows whole seconds with the fraction dropped, so 2.7 reads as 2s. A daemonFailure is
// shown exactly as the daemon wrote it.
TEST(DaemonProtocolErrorTest, Descriptions) {
    using E = DaemonProtocolError;
    struct Case {
        E error;
        std::string expected;
    } cases[] = {
        {E::timeout(180), "describer daemon timed out after 180s"},
        {E::timeout(2.7), "describer daemon timed out after 2s"},
        {E::processExited(1), "describer daemon exited with status 1"},
        {E::processExited(-6), "describer daemon exited with status -6"},
        {E::launchFailed("No such file"), "failed to launch describer daemon: No such file"},
        {E::missingExecutable("/x/python3"), "python executable not found: /x/python3"},
        {E::missingScript("/x/d.py"), "daemon script not found: /x/d.py"},
        {E::writeFailed("Broken pipe"), "failed to write to describer daemon: Broken pipe"},
        {E::daemonFailure("as written"), "as written"},
        {E::imageEncodingFailed(), "failed to encode PNG for describe request"},
        {E::notRunning(), "describer daemon is not running"},
        {E::unexpectedEOF(), "describer daemon closed stdout unexpectedly"},
        {E::pythonRuntimeNotResolved(),
         "Orvanta's Python runtime could not be found. Set "
         "orvanta.daemon.pythonPath or install the bundled runtime."},
        {E::daemonScriptNotResolved(), "Orvanta's daemon script could not be found. Set "
                                       "orvanta.daemon.scriptPath or reinstall Orvanta."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.expected);
}

} // namespace
} // namespace orvanta
