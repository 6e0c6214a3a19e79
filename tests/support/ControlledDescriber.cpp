#include "tests/support/ControlledDescriber.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"

#include <chrono>

namespace orvanta::testing {

ControlledDescriber::~ControlledDescriber() {
    close();
}

SceneDescription ControlledDescriber::describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                                               OCRGrounding ocrGrounding) {
    return await(Call{frame, verbosity, ocrGrounding, std::nullopt});
}

SceneDescription ControlledDescriber::await(Call call) {
    std::unique_lock lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
    changed_.wait(lock, [this] { return closed_ || !results_.empty(); });
    if (closed_ && results_.empty())
        throw CancellationError();
    Result result = std::move(results_.front());
    results_.pop_front();
    if (result.error)
        std::rethrow_exception(result.error);
    return *result.description;
}

void ControlledDescriber::release(const std::string& text, const std::string& modelUsed) {
    SceneDescription description;
    description.text = text;
    description.modelUsed = modelUsed;
    release(std::move(description));
}

void ControlledDescriber::release(SceneDescription description) {
    std::lock_guard lock(mutex_);
    results_.push_back(Result{std::move(description), nullptr});
    changed_.notify_all();
}

void ControlledDescriber::fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    results_.push_back(Result{std::nullopt, std::move(error)});
    changed_.notify_all();
}

void ControlledDescriber::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

bool ControlledDescriber::waitForCalls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return calls_.size() >= count; });
}

std::size_t ControlledDescriber::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

std::vector<ControlledDescriber::Call> ControlledDescriber::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

SceneDescription ControlledRegionDescriber::describe(const CapturedFrame& frame,
                                                     VerbosityLevel verbosity,
                                                     OCRGrounding ocrGrounding,
                                                     const std::optional<Rect>& contentRect) {
    return await(Call{frame, verbosity, ocrGrounding, contentRect});
}

} // namespace orvanta::testing
