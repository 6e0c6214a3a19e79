#pragma once

#include "OrvantaKit/capture/WindowRecord.hpp"
#include "OrvantaKit/core/CaptureTarget.hpp"

#include <optional>
#include <set>
#include <string>

namespace orvanta {

// Turns window records into targets, leaving out tiny windows, nameless windows,
// Orvanta's own windows and the desktop shell's own windows.
class CaptureTargetRules {
  public:
    struct Exclusions {
        std::set<std::string> applicationNames;
        std::set<std::string> bundleIdentifiers;
    };

    CaptureTargetRules() = delete;

    // {"orvanta"} and the application's own identifier (trimmed, lower-cased) if any.
    static Exclusions ownWindowExclusions(const std::string& ownBundleIdentifier);

    static std::optional<CaptureTarget> makeCaptureTarget(const WindowRecord& window,
                                                          const Exclusions& exclusions);

    // Desktop shell windows: by window type, then by the shell's identifier or name.
    static bool isSystemUILayer(const std::optional<std::string>& applicationName,
                                const std::optional<std::string>& bundleIdentifier,
                                WindowType windowType);
};

} // namespace orvanta
