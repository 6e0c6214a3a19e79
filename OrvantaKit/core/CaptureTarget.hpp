#pragma once

#include <string>

namespace orvanta {

// One window that can be watched.
struct CaptureTarget {
    std::string id;
    std::string appName;
    std::string title;
    bool isOnScreen = true;

    std::string menuTitle() const {
        std::string text = appName + " - " + title;
        if (!isOnScreen)
            text += " (minimized)";
        return text;
    }
};

} // namespace orvanta
