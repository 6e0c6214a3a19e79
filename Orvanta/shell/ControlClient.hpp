#pragma once

#include <string>
#include <vector>

namespace orvanta::shell {

// `orvanta ctl COMMAND [ARGUMENT]`: runs one command of the running Orvanta over the
// session bus and prints its answer. Exit status 0 on success, 1 when Orvanta is not
// running or the command failed, 2 for a wrong call.
int runControlCommand(const std::vector<std::string>& arguments);

// A second launch: asks the running instance to say "Orvanta is already running." and
// show its main window; false when none answers.
bool showRunningInstance();

} // namespace orvanta::shell
