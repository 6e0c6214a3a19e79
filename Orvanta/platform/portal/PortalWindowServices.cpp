/*
 * Provides window capture for a Wayland session. The X11 services are installed first. Then
 * openWindowCapture is replaced by a version that tries the screen-cast portal and falls back to
 * the saved X11 opener when the portal reports a problem.
 */
#include "Orvanta/platform/portal/PortalWindowServices.hpp"

#include "Orvanta/platform/x11/X11WindowServices.hpp"
#include "OrvantaKit/capture/portal/PortalWindowSystem.hpp"
#include "OrvantaKit/capture/x11/X11FrameGrabber.hpp"
#include "OrvantaKit/capture/x11/X11WindowSystem.hpp"
#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"

namespace orvanta::platform {
namespace {

app::WindowCapture openPortalWindowCapture(std::function<app::WindowCapture()> openX11Capture) {
    auto windows = std::make_shared<portal::PortalWindowSystem>(
        SettingsStore::standard(), [](const std::string& line) { OrvantaDebugLog::record(line); });
    // When there is a problem, the X11 capture is used as it is, with the problem's text and the
    // XWayland limit stored as its fallbackReason.
    if (auto problem = windows->windowSharingProblem()) {
        app::WindowCapture capture = openX11Capture();
        capture.fallbackReason = *problem + " Orvanta can watch only windows that run through "
                                            "XWayland.";
        return capture;
    }
    app::WindowCapture capture;
    capture.frameSource = std::make_shared<WindowCaptureFrameSource>(windows, "orvanta");
    capture.windows = windows;
    // The desktop's prompts are listed where XWayland lists them; elsewhere nothing is.
    capture.onScreenWindows = std::make_shared<x11::X11WindowSystem>();
    // Portal windows are always given no process ID.
    capture.processIDOfTarget = [](const std::string&) { return std::optional<std::uint32_t>(); };
    capture.maximumPixels = x11::X11FrameGrabber::maximumPixels;
    // The chooser-opening handler is handed to the portal window system, which this lambda keeps
    // alive.
    capture.setChooserOpeningHandler = [windows](std::function<void()> handler) {
        windows->setOnChooserOpening(std::move(handler));
    };
    return capture;
}

} // namespace

void addWaylandWindowServices(app::PlatformServices& services) {
    addX11WindowServices(services);
    // The X11 opener must be copied before the entry is replaced, because the new lambda calls it
    // for the fallback. windowManagerProblem stays the X11 one.
    auto openX11Capture = services.openWindowCapture;
    services.openWindowCapture = [openX11Capture] {
        return openPortalWindowCapture(openX11Capture);
    };
    // The desktop asks in its own dialog each time no remembered choice restores: there is
    // no separate permission to wait for.
    services.screenRecordingPreflight = [] { return true; };
}

} // namespace orvanta::platform
