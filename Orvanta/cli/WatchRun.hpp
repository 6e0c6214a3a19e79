#pragma once

#include "Orvanta/cli/Commands.hpp"
#include "OrvantaKit/core/VerbosityLevel.hpp"

#include <optional>
#include <string>

namespace orvanta::cli {

// What `orvanta watch` was asked to do. The settings given here hold for this run
// only; the stored ones are neither used for them nor changed.
struct WatchOptions {
    std::optional<std::string> windowID;
    std::optional<std::string> title;
    // Where the desktop picks the window: open its dialog even when a choice is remembered.
    bool choose = false;
    bool autoDescribe = false;
    std::optional<double> seconds;
    std::optional<VerbosityLevel> verbosity;
    bool noOCR = false;

    // Nothing (after a message on standard error) when the arguments do not parse.
    static std::optional<WatchOptions> parse(const Arguments& arguments);
};

// Runs the composed pipeline on one window (without --window or --title, where the
// desktop picks the window: the remembered one, else the one picked in its dialog) until the time
// is up, the window closes or SIGINT/SIGTERM arrives: transcript entries on standard output, status
// on standard error. The exit status: 0, or 1 when the window cannot be found or watched.
int runWatch(const app::PlatformServices& platform, const WatchOptions& options);

} // namespace orvanta::cli
