#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/describer/DaemonPathResolver.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The three paths the describer daemon needs (also known as DaemonDescriber::Config).
// Paths that cannot be found are empty; the daemon session reports them when first used.
struct DaemonDescriberConfig {
    static constexpr const char* pythonPathDefaultsKey = "orvanta.daemon.pythonPath";
    static constexpr const char* daemonScriptPathDefaultsKey = "orvanta.daemon.scriptPath";

    std::string pythonPath;
    std::string daemonScriptPath;
    std::string modelCachePath;

    bool operator==(const DaemonDescriberConfig&) const = default;

    // What make() starts from: the paths given (an absent one is looked up) and where
    // to look. The defaults let designated initializers leave any member out quietly.
    struct Options {
        std::optional<std::string> pythonPath = {};
        std::optional<std::string> daemonScriptPath = {};
        std::optional<std::string> modelCachePath = {};
        std::shared_ptr<SettingsStore> userDefaults = {};
        std::optional<std::filesystem::path> bundleURL = {};
    };

    // Fills every path left absent: interpreter and script through a DaemonPathResolver
    // over `userDefaults` and `bundleURL` (logging to the debug log); the model cache is
    // <XDG data>/orvanta/models.
    static DaemonDescriberConfig make(Options options);
    // The same with an explicit resolver, which stands in for `userDefaults` and
    // `bundleURL` (tests).
    static DaemonDescriberConfig make(Options options, const DaemonPathResolver& resolver);

    static std::filesystem::path defaultModelCachePath();
};

} // namespace orvanta
