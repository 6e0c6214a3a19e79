#include "Orvanta/commands/Commands.hpp"

#include <iostream>

namespace orvanta::app {

int runModelsCommand(const Arguments&) {
    std::cerr << "orvanta: this command is not available in this build yet\n";
    return 2;
}

} // namespace orvanta::app
