#pragma once

#include "Orvanta/app/ControlCommands.hpp"
#include "Orvanta/app/HotkeyCommands.hpp"
#include "Orvanta/hotkeys/HotkeyAction.hpp"

#include <memory>
#include <string>

namespace orvanta::app {

class ApplicationController;

// Builds the hot keys' own commands on the controller (the toggle with its sentence, the
// rate steps, the shortcuts sentence; the taken keys named after the ready sentence) and
// adds them to the control interface as "toggle-auto", "faster", "slower", "shortcuts",
// with "silence". The menu command "menu" is the shell's.
std::shared_ptr<HotkeyCommands>
addHotkeyCommands(ControlCommands& commands,
                  const std::shared_ptr<ApplicationController>& controller);

// The control command a hot key runs, so a key and `orvanta ctl` do the same thing.
std::string controlCommandFor(hotkeys::HotkeyAction action);

// Runs the key's command; a command nobody added does nothing.
void runHotkey(const ControlCommands& commands, hotkeys::HotkeyAction action);

} // namespace orvanta::app
