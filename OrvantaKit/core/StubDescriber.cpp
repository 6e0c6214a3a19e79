#include "OrvantaKit/core/StubDescriber.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"

#include <chrono>

namespace orvanta {

SceneDescription StubDescriber::describe(const CapturedFrame&, VerbosityLevel verbosity,
                                         OCRGrounding ocrGrounding) {
    {
        // steady_clock: the wait is not disturbed by wall-clock changes.
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(waitSeconds));
        std::unique_lock lock(mutex_);
        const std::uint64_t seen = cancellations_;
        if (wake_.wait_until(lock, deadline, [&] { return cancellations_ != seen; }))
            throw CancellationError();
    }
    SceneDescription description;
    description.text = "Stub description for " + rawValue(verbosity) + " verbosity.";
    description.modelUsed = "stub";
    description.ocrGrounded = ocrGrounding == OCRGrounding::on;
    description.groundingDropped = false;
    return description;
}

void StubDescriber::cancel() {
    {
        std::lock_guard lock(mutex_);
        ++cancellations_;
    }
    wake_.notify_all();
}

} // namespace orvanta
