#pragma once

#include "Orvanta/app/ControlCommands.hpp"

#include <memory>

namespace orvanta::app {

class ApplicationController;

// Adds the status menu's commands to the control interface: "describe", "ask TEXT",
// "stop", "show", "transcript", "choose-window TEXT", one command per other menu action
// without a value ("toggle-focus-shared-content", "usage-summary"...), and the texts
// "status" and "transcript-text".
void addStatusMenuCommands(ControlCommands& commands,
                           const std::shared_ptr<ApplicationController>& controller);

} // namespace orvanta::app
