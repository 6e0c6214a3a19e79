#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"

#include <string>

namespace orvanta {

// A question about a frozen frame: the trimmed question and the full prompt built from it.
struct FrameQuestionRequest {
    std::string question;
    std::string prompt;
    bool operator==(const FrameQuestionRequest&) const = default;
};

struct FrameQuestionAnswer {
    std::string text;
    std::string modelUsed;
    bool operator==(const FrameQuestionAnswer&) const = default;
};

// Answers a question about one frame. Blocking; may throw.
class FrameQuestionAnswering {
  public:
    virtual ~FrameQuestionAnswering() = default;
    virtual FrameQuestionAnswer answer(const CapturedFrame& frame,
                                       const FrameQuestionRequest& request) = 0;
};

} // namespace orvanta
