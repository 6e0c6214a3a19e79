/*
 * Tests for freezing a captured frame and asking questions about it. FrozenFrameStore keeps the
 * latest capture, and freeze() pins a frame until release(). FrozenFrameQA checks a question
 * against a frozen frame, trims it, builds the prompt and passes both to a question answerer. Here
 * the answerer is a StubFrameQuestionAnswerer, which records each request and answers "Stub answer
 * for: " plus the question. greyFrame's second argument sets the frame's capture time.
 */
#include "OrvantaKit/describer/FrozenFrameQA.hpp"
#include "OrvantaKit/describer/FrozenFrameStore.hpp"
#include "OrvantaKit/describer/StubFrameQuestionAnswerer.hpp"
#include "tests/support/FakeFrameSource.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using testing::greyFrame;

// With nothing captured, freeze() gives nothing. While a frame is frozen, freezing again returns
// that same frame, sharing its pixels, even after a newer capture. release() drops the frozen
// frame but keeps the latest capture, so the next freeze takes time 101.
TEST(FrozenFrameStore, FreezesTheMostRecentFrameOnceUntilReleased) {
    FrozenFrameStore store;
    EXPECT_FALSE(store.freeze());

    store.capture(greyFrame(0.2, 100));
    auto first = store.freeze();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->capturedAt, 100);

    store.capture(greyFrame(0.8, 101));
    auto again = store.freeze();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->capturedAt, 100); // the first frozen frame stays
    EXPECT_TRUE(again->frame.image.sharesPixelsWith(first->frame.image));

    store.release();
    EXPECT_FALSE(store.frozenFrame());
    ASSERT_TRUE(store.mostRecentFrame());
    auto newest = store.freeze();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->capturedAt, 101);
}

// age(now) is now minus the capture time, clamped at zero: at 49 it is 0, and at 52.5 it is 2.5.
TEST(FrozenFrame, AgeIsNeverNegative) {
    FrozenFrame frozen(greyFrame(0.5, 50));
    EXPECT_EQ(frozen.age(49), 0);
    EXPECT_DOUBLE_EQ(frozen.age(52.5), 2.5);
}

// One stub is shared with `qa` so that tests can inspect which requests actually reached the
// answerer.
class FrozenFrameQATest : public ::testing::Test {
  protected:
    std::shared_ptr<StubFrameQuestionAnswerer> answerer =
        std::make_shared<StubFrameQuestionAnswerer>();
    FrozenFrameQA qa{answerer};
    FrozenFrame frozen{greyFrame(0.5, 1)};
};

// Spaces are trimmed before the question is both stored and placed in the prompt. The prompt is
// the fixed instructions followed by "User question: " and the trimmed text.
TEST_F(FrozenFrameQATest, TrimsTheQuestionAndBuildsThePrompt) {
    FrameQuestionAnswer answer = qa.answer(frozen, "  What is the title?  ");
    EXPECT_EQ(answer, (FrameQuestionAnswer{"Stub answer for: What is the title?", "stub"}));
    auto requests = answerer->receivedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].question, "What is the title?");
    EXPECT_EQ(requests[0].prompt,
              "Answer the user's question about this image for a blind professional in a "
              "meeting.\n\nGround the answer only in visible image content. If the image does "
              "not show the answer, say so clearly; do not guess.\n\nUser question: What is the "
              "title?");
}

// The checks run in a fixed order: a missing frame first (even with an empty question), then a
// question that is empty after trimming, then one over 2000 characters. No rejected question
// reaches the answerer.
TEST_F(FrozenFrameQATest, RejectsAMissingFrameBeforeAnEmptyOrOverlongQuestion) {
    // 2001 characters of two bytes each after trimming.
    const std::string tooLong = "  " + [] {
        std::string text;
        for (int i = 0; i < 2001; ++i)
            text += "\xC3\xA4";
        return text;
    }() + "  ";
    struct Case {
        bool hasFrame;
        const char* question;
        FrozenFrameQAError::Kind expected;
        const char* message;
    };
    const Case cases[] = {
        {false, "", FrozenFrameQAError::Kind::noFrozenFrame,
         "There is no frozen frame to answer questions about."},
        {false, "Why?", FrozenFrameQAError::Kind::noFrozenFrame,
         "There is no frozen frame to answer questions about."},
        {true, " \n\t ", FrozenFrameQAError::Kind::emptyQuestion,
         "Ask a question about the frozen frame."},
        {true, tooLong.c_str(), FrozenFrameQAError::Kind::questionTooLong,
         "The question is too long. Ask it in at most 2000 characters."},
    };
    for (const Case& c : cases) {
        try {
            qa.answer(c.hasFrame ? std::optional<FrozenFrame>(frozen) : std::nullopt, c.question);
            ADD_FAILURE() << "no error for '" << c.question << "'";
        } catch (const FrozenFrameQAError& error) {
            EXPECT_EQ(error.kind(), c.expected);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_TRUE(answerer->receivedRequests().empty());
    // Characters count, not bytes: 2000 two-byte characters are asked.
    std::string atLimit;
    for (int i = 0; i < 2000; ++i)
        atLimit += "\xC3\xA4";
    qa.answer(frozen, atLimit);
    EXPECT_EQ(answerer->receivedRequests().size(), 1u);
}

// answer(question, store) uses only the store's frozen frame. With a capture but no freeze it
// throws and does not freeze on its own; after freeze() it answers.
TEST_F(FrozenFrameQATest, AsksAboutTheStoresFrozenFrameWithoutFreezing) {
    FrozenFrameStore store;
    store.capture(greyFrame(0.5, 1));
    EXPECT_THROW(qa.answer("What?", store), FrozenFrameQAError);
    EXPECT_FALSE(store.frozenFrame());
    store.freeze();
    EXPECT_EQ(qa.answer("What?", store).text, "Stub answer for: What?");
}

} // namespace
} // namespace orvanta
