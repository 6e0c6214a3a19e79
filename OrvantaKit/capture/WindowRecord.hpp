#pragma once

#include "OrvantaKit/core/Rect.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// The role a window plays, from its window-manager hints. Docks, panels, desktops,
// notifications, torn-off menus and tool bars, and splash screens belong to the
// desktop or to an application's chrome, never to shared content.
enum class WindowType {
    normal,
    dialog,
    utility,
    toolbar,
    menu,
    splash,
    dock,
    desktop,
    notification
};

// One top-level window as the window system reports it (names untrimmed).
struct WindowRecord {
    std::uint32_t windowID = 0;
    std::optional<std::string> applicationName;  // X11: the WM_CLASS class
    std::optional<std::string> bundleIdentifier; // X11: the WM_CLASS instance
    std::optional<std::string> title;
    Size frame;
    bool isOnScreen = true;
    WindowType windowType = WindowType::normal;

    int windowLayer() const { return static_cast<int>(windowType); }
};

} // namespace orvanta
