#pragma once

#include "Orvanta/app/ControlCommands.hpp"
#include "Orvanta/app/PlatformServices.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace orvanta::app {
class ApplicationController;
}

namespace orvanta::shell {

class QtShell;

// What other parts of the program plug into the running application before it
// launches: more control commands, the transcript window, the hot keys.
struct ShellExtension {
    std::function<void(QtShell& shell, const std::shared_ptr<app::ApplicationController>&,
                       app::ControlCommands& commands)>
        install;
};

// The tray application: one instance per user (a second launch shows the first one's
// main window and exits 0), the status menu in its hosts, the D-Bus control interface.
// Quits on "Quit", SIGTERM, SIGHUP and SIGINT, stopping the pipeline and recording the
// session's end. Its backends are `platform`'s. Returns the exit status.
int runApplication(int argc, char** argv, const app::PlatformServices& platform,
                   const std::vector<ShellExtension>& extensions = {});

} // namespace orvanta::shell
