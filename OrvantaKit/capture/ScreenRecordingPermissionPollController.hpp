#pragma once

#include "OrvantaKit/capture/ScreenRecordingPermissionPollPlan.hpp"

#include <functional>

namespace orvanta {

// Runs one poll at a time against a plan; gives the toggle advice at most once.
class ScreenRecordingPermissionPollController {
  public:
    ScreenRecordingPermissionPollController(ScreenRecordingPermissionPollPlan plan,
                                            std::function<bool()> probe, ClockFunction now)
        : plan_(plan), probe_(std::move(probe)), now_(std::move(now)) {}

    // Reads the time, probes (blocking), and says what to do next.
    ScreenRecordingPermissionPollAttempt evaluate();

    const ScreenRecordingPermissionPollPlan& plan() const { return plan_; }
    bool hasSpokenToggleAdvice() const { return hasSpokenToggleAdvice_; }

  private:
    ScreenRecordingPermissionPollPlan plan_;
    std::function<bool()> probe_;
    ClockFunction now_;
    bool hasSpokenToggleAdvice_ = false;
};

} // namespace orvanta
