#pragma once

#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include <string>
#include <vector>

namespace orvanta::app {

// What the composition asks of the program around it: the tray application shows
// state in its menu and dialogs, a headless command prints. Called on the main thread.
class ApplicationPresenting {
  public:
    virtual ~ApplicationPresenting() = default;
    // The watch state changed; the tick timer already follows it.
    virtual void watchStateChanged(const WatchCoordinator::State& state) = 0;
    // The screen-capture permission flow started or stopped polling.
    virtual void permissionPollingChanged(bool isPolling) = 0;
    // Brings Orvanta's own windows to the front.
    virtual void activateApplication() = 0;
    // The automatic restart failed; the message is already in the transcript and spoken.
    virtual void presentRestartFailureAlert(const std::string& message) = 0;
    // Ends the program (after a successful relaunch).
    virtual void terminateApplication() = 0;
    // The listing made when the saved window was found again at start-up.
    virtual void restoredWindowListing(const std::vector<CaptureTarget>& targets) { (void)targets; }
};

} // namespace orvanta::app
