#pragma once

#include <string>
#include <vector>

namespace orvanta::shell {

// `orvanta ctl COMMAND [ARGUMENT]`: runs one command of the running Orvanta over the
// session bus and prints its answer. Exit status 0 on success, 1 when Orvanta is not
// running or the command failed, 2 for a wrong call.
int runControlCommand(const std::vector<std::string>& arguments);

// Asks a running instance to show its main window; false when none answers.
bool showRunningInstance();

} // namespace orvanta::shell
