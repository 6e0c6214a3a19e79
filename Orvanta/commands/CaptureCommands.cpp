#include "Orvanta/commands/Commands.hpp"

#include <iostream>

namespace orvanta::app {

int runWindowsCommand(const Arguments&) {
    std::cerr << "orvanta: this command is not available in this build yet\n";
    return 2;
}

int runCaptureCommand(const Arguments&) {
    std::cerr << "orvanta: this command is not available in this build yet\n";
    return 2;
}

} // namespace orvanta::app
