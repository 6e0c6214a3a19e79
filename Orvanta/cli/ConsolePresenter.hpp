#pragma once

#include "Orvanta/app/ApplicationPresenting.hpp"
#include "Orvanta/permissions/ScreenRecordingPermissionPresenting.hpp"

#include <functional>
#include <iosfwd>
#include <mutex>

namespace orvanta::cli {

// The presenters of a headless command: status lines on a stream (standard error),
// no windows, and no restart without someone to ask.
class ConsolePresenter : public app::ApplicationPresenting,
                         public permissions::ScreenRecordingPermissionPresenting {
  public:
    ConsolePresenter(std::ostream& status, std::function<void()> terminate);

    void watchStateChanged(const WatchCoordinator::State& state) override;
    void permissionPollingChanged(bool isPolling) override;
    void activateApplication() override {}
    void presentRestartFailureAlert(const std::string& message) override;
    void terminateApplication() override;

    void activateSystemSettings() override {}
    bool presentRestartPrompt() override;

    // Also called for each state change, after the line is written.
    std::function<void(const WatchCoordinator::State&)> onStateChange;

  private:
    void line(const std::string& text);

    std::ostream& status_;
    std::function<void()> terminate_;
    std::mutex mutex_;
};

} // namespace orvanta::cli
