#pragma once

#include "OrvantaKit/core/CaptureTarget.hpp"

#include <optional>
#include <string>

namespace orvanta {

// The window the user chose to watch, as remembered across restarts.
struct WindowSelection {
    std::string applicationName;
    std::string windowTitle;
    std::optional<std::string> windowID;

    WindowSelection() = default;
    WindowSelection(std::string applicationName, std::string windowTitle,
                    std::optional<std::string> windowID)
        : applicationName(std::move(applicationName)), windowTitle(std::move(windowTitle)),
          windowID(std::move(windowID)) {}
    explicit WindowSelection(const CaptureTarget& target)
        : applicationName(target.appName), windowTitle(target.title), windowID(target.id) {}

    bool operator==(const WindowSelection&) const = default;
};

} // namespace orvanta
