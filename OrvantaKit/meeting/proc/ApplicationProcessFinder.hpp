#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvanta {

// Finds the process of an application that the desktop names only by its application ID
// ("firefox-esr.desktop", "org.mozilla.firefox"), as a Wayland desktop does for a window
// picked in its chooser. A process belongs to the application when
// - its launcher said so in its environment (GIO_LAUNCHED_DESKTOP_FILE, set by GLib's
//   launcher and inherited by the application's children),
// - it runs in the systemd unit its desktop started it in (app-[LAUNCHER-]ID-RANDOM.scope,
//   app-[LAUNCHER-]ID@RANDOM.service, with systemd's \x2d for "-"), or
// - it is a Flatpak whose .flatpak-info names the application.
// Only when none of these says anything is a process whose program name is the ID taken.
// Of the application's processes the topmost is returned (one whose parent is not the
// application's), the earliest started when there are several: the meeting-audio
// follower then hears it and all its children.
class ApplicationProcessFinder {
  public:
    explicit ApplicationProcessFinder(std::filesystem::path procRoot = "/proc");

    std::optional<std::uint32_t> find(const std::string& applicationID) const;

    // The ID without its ".desktop".
    static std::string bareID(const std::string& applicationID);
    // Whether the systemd unit `unit` ("app-gnome-firefox\x2desr-4242.scope") was started
    // for the application `bareID`.
    static bool unitBelongsTo(const std::string& unit, const std::string& bareID);

  private:
    std::filesystem::path root_;
};

} // namespace orvanta
