#pragma once

#include "OrvantaKit/capture/WindowCaptureFrameSource.hpp"
#include "OrvantaKit/capture/x11/X11WindowSystem.hpp"

#include <memory>
#include <string>

namespace orvanta {

// The frame source of an X11 session (or XWayland): WindowCaptureFrameSource on an
// X11WindowSystem.
class X11FrameSource : public WindowCaptureFrameSource {
  public:
    // `displayName` empty means $DISPLAY.
    explicit X11FrameSource(std::string ownBundleIdentifier = "orvanta",
                            std::string displayName = {})
        : X11FrameSource(std::make_shared<x11::X11WindowSystem>(std::move(displayName)),
                         std::move(ownBundleIdentifier)) {}
    X11FrameSource(std::shared_ptr<x11::X11WindowSystem> windowSystem,
                   std::string ownBundleIdentifier)
        : WindowCaptureFrameSource(windowSystem, std::move(ownBundleIdentifier)),
          windowSystem_(std::move(windowSystem)) {}

    const std::shared_ptr<x11::X11WindowSystem>& windowSystem() const { return windowSystem_; }

  private:
    std::shared_ptr<x11::X11WindowSystem> windowSystem_;
};

} // namespace orvanta
