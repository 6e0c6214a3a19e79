#pragma once

#include "OrvantaKit/capture/WindowRecord.hpp"
#include "OrvantaKit/core/CaptureTarget.hpp"

#include <optional>
#include <set>
#include <string>

namespace orvanta {

// Turns window records into targets, leaving out tiny windows, nameless windows,
// Orvanta's own windows and the desktop shell's own windows.
namespace CaptureTargetRules {

struct Exclusions {
    std::set<std::string> applicationNames;
    std::set<std::string> bundleIdentifiers;
};

// {"orvanta"} and the application's own identifier (trimmed, lower-cased) if any.
Exclusions ownWindowExclusions(const std::string& ownBundleIdentifier);

std::optional<CaptureTarget> makeCaptureTarget(const WindowRecord& window,
                                               const Exclusions& exclusions);

// Desktop shell windows: by window type, then by the shell's identifier or name.
bool isSystemUILayer(const std::optional<std::string>& applicationName,
                     const std::optional<std::string>& bundleIdentifier, WindowType windowType);

} // namespace CaptureTargetRules

} // namespace orvanta
