#pragma once

#include "OrvantaKit/capture/CaptureTargetRules.hpp"
#include "OrvantaKit/capture/LatestFrameStore.hpp"
#include "OrvantaKit/capture/WindowSystem.hpp"
#include "OrvantaKit/core/CaptureLifecycleObserving.hpp"
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/FrameSource.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta {

// The real frame source: lists the windows a user may watch and keeps the newest
// frame of the one being captured. The platform work is done by a WindowSystem.
class WindowCaptureFrameSource : public FrameSource, public CaptureLifecycleObserving {
  public:
    static constexpr double stopTimeoutSeconds = 5.0;

    // `ownBundleIdentifier` is this application's own window identifier (X11: the
    // WM_CLASS instance of its windows), whose windows are never offered.
    WindowCaptureFrameSource(std::shared_ptr<WindowSystem> windowSystem,
                             std::string ownBundleIdentifier, ClockFunction now = systemNow);
    ~WindowCaptureFrameSource() override;

    std::vector<CaptureTarget> availableTargets() override;
    void start(const CaptureTarget& target) override;
    std::optional<CapturedFrame> latestFrame() override { return latestFrameStore_.get(); }
    void stop() override;
    void setOnCaptureEnded(std::function<void()> callback) override;
    std::optional<CaptureTarget> startedTarget() const override;

    // Why capture is unavailable, in words, after a failed listing or start.
    std::optional<std::string> lastError() const { return windowSystem_->lastError(); }

    // The whole number `id` stands for, or nothing for anything but 1–10 digits up to 2^32-1.
    static std::optional<std::uint32_t> parseWindowID(const std::string& id);

  private:
    void handleStreamStopped(std::uint64_t generation);

    std::shared_ptr<WindowSystem> windowSystem_;
    std::string ownBundleIdentifier_;
    ClockFunction now_;
    LatestFrameStore latestFrameStore_;

    mutable std::mutex stateLock_; // guards the fields below
    std::unique_ptr<WindowStream> stream_;
    std::uint64_t generation_ = 0; // advances on every start and stop
    std::function<void()> onCaptureEnded_;
    std::optional<CaptureTarget> startedTarget_;
};

} // namespace orvanta
