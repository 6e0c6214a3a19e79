#pragma once

#include <string>
#include <vector>

namespace orvanta::app {

// Headless subcommands of the `orvanta` program. Each takes the arguments after its
// own name and returns the process exit status.
using Arguments = std::vector<std::string>;

int runDescribeCommand(const Arguments& arguments);  // describe IMAGE.png [...]
int runDescriberCommand(const Arguments& arguments); // describer set-key
int runModelsCommand(const Arguments& arguments);    // models status|download [--speak]
int runSpeakCommand(const Arguments& arguments);     // speak [...] TEXT...
int runVoicesCommand(const Arguments& arguments);    // voices
int runDevicesCommand(const Arguments& arguments);   // devices
int runWindowsCommand(const Arguments& arguments);   // windows
int runCaptureCommand(const Arguments& arguments);   // capture --window ID [--out FILE.png]
int runUsageCommand(const Arguments& arguments);     // usage summary|report|upload
int runWatchCommand(const Arguments& arguments);     // watch (--window ID | --title TEXT) [...]
int runDemoCommand(const Arguments& arguments);      // demo [--seconds N]

} // namespace orvanta::app
