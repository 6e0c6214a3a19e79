#pragma once

#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace orvanta::testing {

// Keeps delayed work for the test to run when it likes.
class ManualScheduler {
  public:
    SpatialSpeechOutput::DelayedScheduler function();
    std::vector<double> delays();
    // Runs (enters the queue with) every item scheduled so far.
    void runAll();

  private:
    std::mutex mutex_;
    std::vector<std::pair<double, std::function<void()>>> items_;
};

} // namespace orvanta::testing
