#pragma once

namespace orvanta::permissions {

// The permission flow's windows: bringing the system's settings forward and asking
// whether to restart now. The application shell implements it with its own dialogs.
class ScreenRecordingPermissionPresenting {
  public:
    virtual ~ScreenRecordingPermissionPresenting() = default;
    virtual void activateSystemSettings() = 0;
    // True when the user chooses to restart now.
    virtual bool presentRestartPrompt() = 0;
};

} // namespace orvanta::permissions
