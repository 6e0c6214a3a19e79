#pragma once

#include "OrvantaKit/core/CapturedFrame.hpp"

#include <mutex>
#include <optional>

namespace orvanta {

// The newest captured frame, replaced by every new one. Safe from any thread.
class LatestFrameStore {
  public:
    void set(CapturedFrame frame) {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        frame_.reset();
    }
    std::optional<CapturedFrame> get() const {
        std::lock_guard lock(mutex_);
        return frame_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<CapturedFrame> frame_;
};

} // namespace orvanta
