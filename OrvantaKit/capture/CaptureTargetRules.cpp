#include "OrvantaKit/capture/CaptureTargetRules.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <unicode/unistr.h>

namespace orvanta {
namespace {

std::string lowered(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

std::optional<std::string> trimmedOrAbsent(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    std::string trimmed = text::trimmed(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// The WM_CLASS instances and classes (lower-cased) of the desktop shells, panels,
// docks and notification daemons of the common Linux desktops.
const std::set<std::string>& systemBundleIdentifiers() {
    static const std::set<std::string> names = {
        "gnome-shell", "plasmashell", "xfce4-panel", "xfdesktop",    "xfce4-notifyd", "lxpanel",
        "lxqt-panel",  "mate-panel",  "cinnamon",    "budgie-panel", "plank",         "cairo-dock",
        "tint2",       "polybar",     "dunst",       "notify-osd",   "desktop_window"};
    return names;
}

const std::set<std::string>& systemApplicationNames() {
    static const std::set<std::string> names = {
        "gnome-shell", "plasmashell",     "xfce4-panel", "xfdesktop", "xfce4-notifyd",
        "lxpanel",     "lxqt-panel",      "mate-panel",  "cinnamon",  "budgie-panel",
        "plank",       "cairo-dock",      "tint2",       "polybar",   "dunst",
        "notify-osd",  "nautilus-desktop"};
    return names;
}

bool isShellWindowType(WindowType type) {
    switch (type) {
    case WindowType::dock:
    case WindowType::desktop:
    case WindowType::notification:
    case WindowType::toolbar:
    case WindowType::menu:
    case WindowType::splash:
        return true;
    default:
        return false;
    }
}

} // namespace

CaptureTargetRules::Exclusions
CaptureTargetRules::ownWindowExclusions(const std::string& ownBundleIdentifier) {
    Exclusions exclusions{{"orvanta"}, {}};
    std::string identifier = text::trimmed(ownBundleIdentifier);
    if (!identifier.empty())
        exclusions.bundleIdentifiers.insert(lowered(identifier));
    return exclusions;
}

bool CaptureTargetRules::isSystemUILayer(const std::optional<std::string>& applicationName,
                                         const std::optional<std::string>& bundleIdentifier,
                                         WindowType windowType) {
    if (isShellWindowType(windowType))
        return true;
    if (systemBundleIdentifiers().count(lowered(bundleIdentifier.value_or(""))))
        return true;
    return systemApplicationNames().count(lowered(applicationName.value_or(""))) > 0;
}

std::optional<CaptureTarget> CaptureTargetRules::makeCaptureTarget(const WindowRecord& window,
                                                                   const Exclusions& exclusions) {
    if (window.frame.width < 200 || window.frame.height < 200)
        return std::nullopt;
    auto applicationName = trimmedOrAbsent(window.applicationName);
    auto bundleIdentifier = trimmedOrAbsent(window.bundleIdentifier);
    auto title = trimmedOrAbsent(window.title);
    if (!title && !applicationName && !bundleIdentifier)
        return std::nullopt;
    for (const std::string& name : exclusions.applicationNames)
        if (applicationName && lowered(*applicationName) == lowered(name))
            return std::nullopt;
    for (const std::string& identifier : exclusions.bundleIdentifiers)
        if (bundleIdentifier && lowered(*bundleIdentifier) == lowered(identifier))
            return std::nullopt;
    if (isSystemUILayer(applicationName, bundleIdentifier, window.windowType))
        return std::nullopt;
    return CaptureTarget{std::to_string(window.windowID), applicationName.value_or("Unknown"),
                         title.value_or("Untitled"), window.isOnScreen};
}

} // namespace orvanta
