#pragma once

#include "OrvantaKit/core/Describing.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvanta {

// Describes any frame after a short wait, with a text that names the verbosity.
class StubDescriber : public Describing {
  public:
    static constexpr double waitSeconds = 0.2;

    // Waits, then returns "Stub description for <verbosity> verbosity.".
    // Throws CancellationError when cancel() is called during the wait.
    SceneDescription describe(const CapturedFrame& frame, VerbosityLevel verbosity,
                              OCRGrounding ocrGrounding) override;

    // Ends every wait in progress with CancellationError; later calls wait as usual.
    void cancel();

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t cancellations_ = 0;
};

} // namespace orvanta
