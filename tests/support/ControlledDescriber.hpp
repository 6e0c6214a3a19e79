#pragma once

#include "OrvantaKit/core/Describing.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// A describer whose calls block until the test hands each one its result, in call order.
class ControlledDescriber : public Describing {
  public:
    struct Call {
        CapturedFrame frame;
        VerbosityLevel verbosity = VerbosityLevel::standard;
        OCRGrounding ocrGrounding = OCRGrounding::off;
        std::optional<Rect> contentRect;
    };

    ~ControlledDescriber() override;

    SceneDescription describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                              OCRGrounding ocrGrounding) override;

    // Answers the oldest waiting (or the next) call.
    void release(const std::string& text, const std::string& modelUsed = "qwen");
    void release(SceneDescription description);
    void fail(std::exception_ptr error);
    // From now on every call, waiting or new, fails with CancellationError. Tests call it
    // before they end so that no pool thread stays blocked.
    void close();

    // Waits (bounded) until `count` calls have arrived.
    bool waitForCalls(std::size_t count);
    std::size_t callCount() const;
    std::vector<Call> calls() const;

  protected:
    SceneDescription await(Call call);

  private:
    struct Result {
        std::optional<SceneDescription> description;
        std::exception_ptr error;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::deque<Result> results_;
    bool closed_ = false;
};

// The same, offering the content-rectangle variant that the coordinator prefers.
class ControlledRegionDescriber : public ControlledDescriber, public ContentRegionDescribing {
  public:
    using ControlledDescriber::describe;
    SceneDescription describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                              OCRGrounding ocrGrounding,
                              const std::optional<Rect>& contentRect) override;
};

} // namespace orvanta::testing
