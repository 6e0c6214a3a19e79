#include "OrvantaKit/describer/DaemonDescriberConfig.hpp"

#include "OrvantaKit/core/Paths.hpp"

namespace orvanta {

std::filesystem::path DaemonDescriberConfig::defaultModelCachePath() {
    return paths::applicationData() / "models";
}

DaemonDescriberConfig DaemonDescriberConfig::make(Options options) {
    DaemonPathResolver resolver(options.userDefaults, options.bundleURL);
    return make(std::move(options), resolver);
}

DaemonDescriberConfig DaemonDescriberConfig::make(Options options,
                                                  const DaemonPathResolver& resolver) {
    DaemonDescriberConfig config;
    if (options.pythonPath) {
        config.pythonPath = *options.pythonPath;
    } else if (auto found = resolver.resolve(pythonPathDefaultsKey, "python-runtime/bin/python3",
                                             resolver.developerPythonPath(), "Python runtime")) {
        config.pythonPath = found->path;
    }
    if (options.daemonScriptPath) {
        config.daemonScriptPath = *options.daemonScriptPath;
    } else if (auto found =
                   resolver.resolve(daemonScriptPathDefaultsKey, "daemon/orvanta_daemon.py",
                                    resolver.developerDaemonScriptPath(), "daemon script")) {
        config.daemonScriptPath = found->path;
    }
    config.modelCachePath =
        options.modelCachePath ? *options.modelCachePath : defaultModelCachePath().string();
    return config;
}

} // namespace orvanta
