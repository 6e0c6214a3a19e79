#pragma once

#include "OrvantaKit/capture/WindowSystem.hpp"

#include <functional>
#include <memory>

namespace orvanta {

// Answers whether capture is allowed right now: the fast preflight, else a real
// window-list request that must succeed within `timeout` seconds.
struct ScreenRecordingProbe {
    double timeout = 5.0;
    std::function<bool()> preflight;
    // Throws when the windows cannot be listed; may also never return.
    std::function<void()> contentLoader;

    // The preflight of ScreenRecordingPermission and a listing by `windowSystem`.
    static ScreenRecordingProbe standard(double timeoutSeconds,
                                         std::shared_ptr<WindowSystem> windowSystem);

    // Blocks for at most `timeout` seconds (a hanging loader is left to finish alone).
    bool probe() const;
};

} // namespace orvanta
