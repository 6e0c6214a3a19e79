#pragma once

#include <stdexcept>
#include <string>

namespace orvanta {

// Why a question about the frozen frame could not be asked; what() is the user's text.
class FrozenFrameQAError : public std::runtime_error {
  public:
    enum class Kind { noFrozenFrame, emptyQuestion, questionTooLong };

    static FrozenFrameQAError noFrozenFrame() {
        return FrozenFrameQAError(Kind::noFrozenFrame,
                                  "There is no frozen frame to answer questions about.");
    }
    static FrozenFrameQAError emptyQuestion() {
        return FrozenFrameQAError(Kind::emptyQuestion, "Ask a question about the frozen frame.");
    }

    static FrozenFrameQAError questionTooLong() {
        return FrozenFrameQAError(Kind::questionTooLong,
                                  "The question is too long. Ask it in at most 2000 characters.");
    }

    Kind kind() const { return kind_; }
    bool operator==(const FrozenFrameQAError& other) const { return kind_ == other.kind_; }

  private:
    FrozenFrameQAError(Kind kind, const char* message) : std::runtime_error(message), kind_(kind) {}

    Kind kind_;
};

} // namespace orvanta
