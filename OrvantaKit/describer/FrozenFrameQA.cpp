#include "OrvantaKit/describer/FrozenFrameQA.hpp"

#include "OrvantaKit/core/Text.hpp"

namespace orvanta {

FrozenFrameQA::FrozenFrameQA(std::shared_ptr<FrameQuestionAnswering> answerer)
    : answerer_(std::move(answerer)) {}

FrameQuestionAnswer FrozenFrameQA::answer(const std::optional<FrozenFrame>& frozenFrame,
                                          const std::string& question) {
    if (!frozenFrame)
        throw FrozenFrameQAError::noFrozenFrame();
    std::string trimmedQuestion = text::trimmed(question);
    if (trimmedQuestion.empty())
        throw FrozenFrameQAError::emptyQuestion();
    if (text::characterCount(trimmedQuestion) > maxQuestionCharacters)
        throw FrozenFrameQAError::questionTooLong();
    FrameQuestionRequest request{trimmedQuestion, questionPrompt(trimmedQuestion)};
    return answerer_->answer(frozenFrame->frame, request);
}

FrameQuestionAnswer FrozenFrameQA::answer(const std::string& question,
                                          const FrozenFrameStore& store) {
    return answer(store.frozenFrame(), question);
}

std::string FrozenFrameQA::questionPrompt(const std::string& question) {
    return "Answer the user's question about this image for a blind professional in a "
           "meeting.\n\n"
           "Ground the answer only in visible image content. If the image does not show the "
           "answer, say so clearly; do not guess.\n\n"
           "User question: " +
           question;
}

} // namespace orvanta
