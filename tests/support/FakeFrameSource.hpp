#pragma once

#include "OrvantaKit/core/CaptureLifecycleObserving.hpp"
#include "OrvantaKit/core/FrameSource.hpp"

#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace orvanta::testing {

// A frame source the test feeds by hand; it can also report that capture ended.
class FakeFrameSource : public FrameSource, public CaptureLifecycleObserving {
  public:
    std::vector<CaptureTarget> availableTargets() override;
    void start(const CaptureTarget& target) override;
    std::optional<CapturedFrame> latestFrame() override;
    void stop() override;
    void setOnCaptureEnded(std::function<void()> callback) override;
    bool isCaptureShown() const override;
    void setOnShownChanged(std::function<void(bool shown)> callback) override;

    void setTargets(std::vector<CaptureTarget> targets);
    // The frame latestFrame() returns from now on (kept across stop()).
    void setFrame(std::optional<CapturedFrame> frame);
    // Makes the next start() calls throw `error`; nothing clears it.
    void failStarts(std::exception_ptr error);
    // Reports that the window went away, as the capture service would.
    void endCapture();
    // The window is hidden or shown again, as a window manager does it.
    void setShown(bool shown);

    int startCount() const;
    int stopCount() const;

  private:
    mutable std::mutex mutex_;
    std::vector<CaptureTarget> targets_;
    std::optional<CapturedFrame> frame_;
    std::exception_ptr startError_;
    std::function<void()> onCaptureEnded_;
    bool shown_ = true;
    std::function<void(bool)> onShownChanged_;
    int startCount_ = 0;
    int stopCount_ = 0;
};

// A uniform grey frame; different levels give clearly different pictures.
CapturedFrame greyFrame(double level, Instant timestamp = 0, int width = 64, int height = 36);

} // namespace orvanta::testing
