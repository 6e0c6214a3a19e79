#pragma once

#include "Orvanta/app/PlatformServices.hpp"

#include <string>
#include <vector>

namespace orvanta::cli {

// Headless subcommands of the `orvanta` program. Each takes the platform's services and
// the arguments after its own name, and returns the process exit status.
using Arguments = std::vector<std::string>;

// describe IMAGE.png [...]
int runDescribeCommand(const app::PlatformServices& platform, const Arguments& arguments);
// describer set-key
int runDescriberCommand(const app::PlatformServices& platform, const Arguments& arguments);
// models status|download [--speak]
int runModelsCommand(const app::PlatformServices& platform, const Arguments& arguments);
// speak [...] TEXT...
int runSpeakCommand(const app::PlatformServices& platform, const Arguments& arguments);
// voices
int runVoicesCommand(const app::PlatformServices& platform, const Arguments& arguments);
// devices
int runDevicesCommand(const app::PlatformServices& platform, const Arguments& arguments);
// windows
int runWindowsCommand(const app::PlatformServices& platform, const Arguments& arguments);
// capture --window ID [--out FILE.png]
int runCaptureCommand(const app::PlatformServices& platform, const Arguments& arguments);
// usage summary|report|upload
int runUsageCommand(const app::PlatformServices& platform, const Arguments& arguments);
// watch (--window ID | --title TEXT) [...]
int runWatchCommand(const app::PlatformServices& platform, const Arguments& arguments);
// demo [--seconds N]
int runDemoCommand(const app::PlatformServices& platform, const Arguments& arguments);

} // namespace orvanta::cli
