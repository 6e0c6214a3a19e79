#include "OrvantaKit/describer/StubFrameQuestionAnswerer.hpp"

namespace orvanta {

FrameQuestionAnswer StubFrameQuestionAnswerer::answer(const CapturedFrame&,
                                                      const FrameQuestionRequest& request) {
    {
        std::lock_guard lock(mutex_);
        receivedRequests_.push_back(request);
    }
    return FrameQuestionAnswer{"Stub answer for: " + request.question, "stub"};
}

std::vector<FrameQuestionRequest> StubFrameQuestionAnswerer::receivedRequests() const {
    std::lock_guard lock(mutex_);
    return receivedRequests_;
}

} // namespace orvanta
