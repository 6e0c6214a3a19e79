#include "OrvantaKit/describer/DaemonPathResolver.hpp"

#include "OrvantaBuildConfig.hpp"
#include "OrvantaKit/core/DebugLog.hpp"

#include <system_error>
#include <vector>

namespace orvanta {

std::string DaemonPathResolver::rawValue(Source source) {
    switch (source) {
    case Source::userDefaults:
        return "UserDefaults override";
    case Source::appBundle:
        return "app bundle";
    case Source::developerFallback:
        return "developer fallback";
    }
    return {};
}

std::string DaemonPathResolver::defaultDeveloperPythonPath() {
    return "/usr/bin/python3";
}

std::string DaemonPathResolver::defaultDeveloperDaemonScriptPath() {
    return std::string(build::sourceDaemonDir()) + "/orvanta_daemon.py";
}

std::filesystem::path DaemonPathResolver::installBundleDirectory() {
    return build::installDataDir();
}

DaemonPathResolver::DaemonPathResolver(std::shared_ptr<SettingsStore> userDefaults,
                                       std::optional<std::filesystem::path> bundleURL,
                                       std::string developerPythonPath,
                                       std::string developerDaemonScriptPath, ExistsFunction exists,
                                       LogFunction log)
    : userDefaults_(std::move(userDefaults)), bundleURL_(std::move(bundleURL)),
      developerPythonPath_(std::move(developerPythonPath)),
      developerDaemonScriptPath_(std::move(developerDaemonScriptPath)), exists_(std::move(exists)),
      log_(std::move(log)) {
    if (!exists_)
        exists_ = [](const std::string& path) {
            std::error_code error;
            return std::filesystem::exists(path, error);
        };
    if (!log_)
        log_ = [](const std::string& message) { OrvantaDebugLog::record(message); };
}

std::optional<DaemonPathResolver::Resolution>
DaemonPathResolver::resolve(const std::string& defaultsKey, const std::string& bundleRelativePath,
                            const std::string& developerPath, const std::string& component) const {
    std::vector<Resolution> candidates;
    if (userDefaults_) {
        if (auto value = userDefaults_->stringValue(defaultsKey))
            candidates.push_back({*value, Source::userDefaults});
    }
    // The install's data directory stands where a macOS bundle has Contents/Resources.
    if (bundleURL_)
        candidates.push_back({(*bundleURL_ / bundleRelativePath).string(), Source::appBundle});
    candidates.push_back({developerPath, Source::developerFallback});

    for (const auto& candidate : candidates) {
        if (!candidate.path.empty() && exists_(candidate.path)) {
            log_("Daemon " + component + " resolved from " + rawValue(candidate.source) + ": " +
                 candidate.path);
            return candidate;
        }
    }
    log_("Daemon " + component + " could not be resolved");
    return std::nullopt;
}

} // namespace orvanta
