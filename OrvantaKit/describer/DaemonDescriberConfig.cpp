#include "OrvantaKit/describer/DaemonDescriberConfig.hpp"

#include "OrvantaKit/core/Paths.hpp"

namespace orvanta {

std::filesystem::path DaemonDescriberConfig::defaultModelCachePath() {
    return paths::applicationData() / "models";
}

DaemonDescriberConfig DaemonDescriberConfig::make(std::optional<std::string> pythonPath,
                                                  std::optional<std::string> daemonScriptPath,
                                                  std::optional<std::string> modelCachePath,
                                                  std::shared_ptr<SettingsStore> userDefaults,
                                                  std::optional<std::filesystem::path> bundleURL) {
    DaemonPathResolver resolver(std::move(userDefaults), std::move(bundleURL));
    return make(std::move(pythonPath), std::move(daemonScriptPath), std::move(modelCachePath),
                resolver);
}

DaemonDescriberConfig DaemonDescriberConfig::make(std::optional<std::string> pythonPath,
                                                  std::optional<std::string> daemonScriptPath,
                                                  std::optional<std::string> modelCachePath,
                                                  const DaemonPathResolver& resolver) {
    DaemonDescriberConfig config;
    if (pythonPath) {
        config.pythonPath = *pythonPath;
    } else if (auto found = resolver.resolve(pythonPathDefaultsKey, "python-runtime/bin/python3",
                                             resolver.developerPythonPath(), "Python runtime")) {
        config.pythonPath = found->path;
    }
    if (daemonScriptPath) {
        config.daemonScriptPath = *daemonScriptPath;
    } else if (auto found =
                   resolver.resolve(daemonScriptPathDefaultsKey, "daemon/orvanta_daemon.py",
                                    resolver.developerDaemonScriptPath(), "daemon script")) {
        config.daemonScriptPath = found->path;
    }
    config.modelCachePath = modelCachePath ? *modelCachePath : defaultModelCachePath().string();
    return config;
}

} // namespace orvanta
