#pragma once

#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"
#include "OrvantaKit/describer/FrozenFrameQAError.hpp"
#include "OrvantaKit/describer/FrozenFrameStore.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Checks a question about the frozen frame, wraps it in a prompt and asks the answerer.
class FrozenFrameQA {
  public:
    // Longer questions are refused with a sentence: one spoken question is a few lines, and
    // the request must stay small enough to reach the daemon within its deadline.
    static constexpr std::size_t maxQuestionCharacters = 2000;

    explicit FrozenFrameQA(std::shared_ptr<FrameQuestionAnswering> answerer);

    // Blocking. Throws FrozenFrameQAError (no frame is tested before the question);
    // the answerer's own failures pass unchanged.
    FrameQuestionAnswer answer(const std::optional<FrozenFrame>& frozenFrame,
                               const std::string& question);
    // Asks about the store's frozen frame without freezing one.
    FrameQuestionAnswer answer(const std::string& question, const FrozenFrameStore& store);

    static std::string questionPrompt(const std::string& question);

  private:
    std::shared_ptr<FrameQuestionAnswering> answerer_;
};

} // namespace orvanta
