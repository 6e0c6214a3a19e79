#pragma once

#include "OrvantaKit/capture/OnScreenWindowListing.hpp"
#include "OrvantaKit/capture/WindowSystem.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta::x11 {

class X11Session;

// Windows of an X11 display: the EWMH client list for listing, the Composite
// extension (with MIT-SHM when offered) for pictures, one capture thread per stream.
class X11WindowSystem : public WindowSystem, public OnScreenWindowListing {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    // `displayName` empty means $DISPLAY. `log` receives the debug-log lines.
    explicit X11WindowSystem(std::string displayName = {}, LogFunction log = {});
    ~X11WindowSystem() override;

    std::vector<WindowRecord> listWindows() override;
    std::unique_ptr<WindowStream> startStream(std::uint32_t windowID,
                                              const StreamConfiguration& configuration,
                                              StreamHandlers handlers) override;
    std::optional<std::string> lastError() const override;
    // The process that owns `windowID` as the window says (_NET_WM_PID), or nothing when
    // it does not say or the window or display is gone.
    std::optional<std::uint32_t> processIDOfWindow(std::uint32_t windowID);

    std::vector<WindowListEntry> onScreenWindows() override;
    bool activateWindow(std::int64_t number) override;

    // True when the display answers and an EWMH window manager and Composite are present.
    bool isAvailable();

  private:
    X11Session& sessionLocked();
    [[noreturn]] void failLocked(const std::string& reason);
    std::vector<WindowRecord> listWindowsLocked();

    std::string displayName_;
    LogFunction log_;
    mutable std::mutex mutex_; // guards the fields below
    std::unique_ptr<X11Session> session_;
    std::optional<std::string> lastError_;
};

} // namespace orvanta::x11
