#pragma once

#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"

#include <mutex>
#include <vector>

namespace orvanta {

// Answers every question with a fixed sentence, without a model; never fails.
class StubFrameQuestionAnswerer : public FrameQuestionAnswering {
  public:
    FrameQuestionAnswer answer(const CapturedFrame& frame,
                               const FrameQuestionRequest& request) override;

    // Every request received, in order.
    std::vector<FrameQuestionRequest> receivedRequests() const;

  private:
    mutable std::mutex mutex_;
    std::vector<FrameQuestionRequest> receivedRequests_;
};

} // namespace orvanta
