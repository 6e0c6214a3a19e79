#pragma once

#include "OrvantaKit/core/Text.hpp"

#include <string>

namespace orvanta {

// One window that can be watched.
struct CaptureTarget {
    std::string id;
    std::string appName;
    std::string title;
    bool isOnScreen = true;

    // As shown and printed: the names come from another program, so they are made
    // displayable (text::displayable) first.
    std::string menuTitle() const {
        std::string text = text::displayable(appName) + " - " + text::displayable(title);
        if (!isOnScreen)
            text += " (minimized)";
        return text;
    }
};

} // namespace orvanta
