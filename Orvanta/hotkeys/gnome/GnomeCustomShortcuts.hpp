#pragma once

#include "Orvanta/hotkeys/HotkeyTable.hpp"

#include <functional>
#include <string>
#include <vector>

namespace orvanta::hotkeys::gnome {

// Desktop shortcuts on GNOME, whose sessions before GNOME 48 offer no global shortcuts
// to applications: custom keybindings of the media-keys settings, each running one
// `orvanta ctl` command. Orvanta's entries have paths of their own
// (…/custom-keybindings/orvanta-describe/ …), so adding them again replaces them and the
// user's other shortcuts stay as they are.
class GnomeCustomShortcuts {
  public:
    // Runs gsettings with `arguments`; returns its exit status and fills its output.
    using Run = std::function<int(const std::vector<std::string>& arguments, std::string* output)>;
    // The one on this machine (/usr/bin/gsettings).
    static Run systemGsettings();

    struct Entry {
        HotkeyAssignment key;
        std::string command; // the control command: "describe", "ask-about-current-frame", …
    };
    struct Result {
        std::vector<HotkeyAssignment> added;
        // Keys the desktop itself needs (Super+Alt+S switches the screen reader).
        std::vector<HotkeyBinding> leftOut;
        std::string error; // empty on success
    };

    // `program` is the orvanta executable the shortcuts start.
    GnomeCustomShortcuts(Run run, std::string program);

    // Whether this machine has GNOME's media-keys settings.
    bool isAvailable() const;
    Result add(const std::vector<Entry>& entries) const;

    // "<Super><Alt>d", "<Super><Alt>Up": GNOME's form of a combination.
    static std::string accelerator(const HotkeyBinding& binding);
    // What Orvanta says afterwards: the keys added, those left out, or what failed.
    static std::string sentence(const Result& result);

  private:
    Run run_;
    std::string program_;
};

} // namespace orvanta::hotkeys::gnome
