#include "OrvantaKit/capture/ScreenRecordingPermission.hpp"

#include <cstdlib>

namespace orvanta {

bool ScreenRecordingPermission::preflight() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

bool ScreenRecordingPermission::request() {
    return preflight();
}

} // namespace orvanta
