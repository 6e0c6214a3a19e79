/*
 * Installs the X11 window capture, the window manager check and the capture preflight into
 * PlatformServices.
 */
#include "Orvanta/platform/x11/X11WindowServices.hpp"

#include "OrvantaKit/capture/ScreenRecordingPermission.hpp"
#include "OrvantaKit/capture/x11/X11FrameGrabber.hpp"
#include "OrvantaKit/capture/x11/X11FrameSource.hpp"
#include "OrvantaKit/capture/x11/X11Session.hpp"

#include <cstdlib>

namespace orvanta::platform {
namespace {

app::WindowCapture openWindowCapture() {
    auto frameSource = std::make_shared<X11FrameSource>("orvanta");
    const auto& windows = frameSource->windowSystem();
    app::WindowCapture capture;
    capture.frameSource = frameSource;
    capture.windows = windows;
    // One window system, owned through the frame source, answers both the window listing and the
    // on-screen queries.
    capture.onScreenWindows = windows;
    capture.processIDOfTarget = [windows](const std::string& id) {
        char* end = nullptr;
        // Only a whole decimal string up to UINT32_MAX names a window. For example, "4194305" is
        // looked up, while "", "12a" or "4294967296" give no process ID.
        const unsigned long window = std::strtoul(id.c_str(), &end, 10);
        if (id.empty() || *end != '\0' || window > UINT32_MAX)
            return std::optional<std::uint32_t>();
        return windows->processIDOfWindow(std::uint32_t(window));
    };
    capture.maximumPixels = x11::X11FrameGrabber::maximumPixels;
    return capture;
}

} // namespace

void addX11WindowServices(app::PlatformServices& services) {
    services.openWindowCapture = openWindowCapture;
    services.windowManagerProblem = [](const std::string& displayName) {
        // Each check opens an X11Session for the given display name.
        return x11::X11Session(displayName).windowManagerProblem();
    };
    services.screenRecordingPreflight = ScreenRecordingPermission::preflight;
}

} // namespace orvanta::platform
