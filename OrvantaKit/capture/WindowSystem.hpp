#pragma once

#include "OrvantaKit/capture/StreamConfiguration.hpp"
#include "OrvantaKit/capture/WindowRecord.hpp"
#include "OrvantaKit/core/Image.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// One running capture of one window. Frames come on the stream's own thread.
class WindowStream {
  public:
    virtual ~WindowStream() = default;
    // Ends the capture, waiting at most `timeoutSeconds` for the capture thread to
    // finish. No handler runs after it returns (unless the wait timed out). Safe to
    // call from the stream's own handlers, where it does not wait.
    virtual void stop(double timeoutSeconds) = 0;
    // The window as it was named when the capture began, where the desktop picked it
    // rather than the listing; nothing when the listed record holds.
    virtual std::optional<WindowRecord> chosenWindow() const { return std::nullopt; }
};

// The platform side of window capture: listing windows and capturing one of them.
class WindowSystem {
  public:
    struct StreamHandlers {
        // A new picture, already sized to the configuration.
        std::function<void(Image)> onFrame;
        // The window or the connection went away; called at most once, never after stop().
        std::function<void()> onStopped;
    };

    virtual ~WindowSystem() = default;

    // Top-level windows in the window manager's order, hidden ones included.
    // Throws OrvantaError::captureUnavailable when the windows cannot be listed.
    virtual std::vector<WindowRecord> listWindows() = 0;
    // Begins capturing `windowID` at about one frame per `minimumFrameIntervalSeconds`.
    // Throws OrvantaError::captureUnavailable when the capture cannot start.
    virtual std::unique_ptr<WindowStream> startStream(std::uint32_t windowID,
                                                      const StreamConfiguration& configuration,
                                                      StreamHandlers handlers) = 0;
    // Why the last listing or start failed, in words; nothing when it worked.
    virtual std::optional<std::string> lastError() const = 0;
};

} // namespace orvanta
