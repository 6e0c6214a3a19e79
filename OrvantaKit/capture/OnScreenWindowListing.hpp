#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// One on-screen window as a window list reports it; any field may be missing.
struct WindowListEntry {
    std::optional<std::string> ownerName; // X11: the WM_CLASS class
    std::optional<std::string> name;      // the window title
    std::optional<std::int64_t> layer;
    std::optional<std::int64_t> number; // the window's ID
};

// The windows currently on screen, and a way to bring one of them to the front.
class OnScreenWindowListing {
  public:
    virtual ~OnScreenWindowListing() = default;
    // Empty when the window system cannot be asked.
    virtual std::vector<WindowListEntry> onScreenWindows() = 0;
    // Activates and raises the window; false when the request could not be sent.
    virtual bool activateWindow(std::int64_t number) = 0;
};

} // namespace orvanta
