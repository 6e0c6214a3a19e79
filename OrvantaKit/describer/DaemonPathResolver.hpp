#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Finds the daemon's interpreter and script: a settings override first, then the
// install's data directory (the "bundle"), then a developer fallback.
class DaemonPathResolver {
  public:
    enum class Source { userDefaults, appBundle, developerFallback };
    static std::string rawValue(Source source);

    struct Resolution {
        std::string path;
        Source source;
        bool operator==(const Resolution&) const = default;
    };

    using ExistsFunction = std::function<bool(const std::string& path)>;
    using LogFunction = std::function<void(const std::string& message)>;

    // Developer fallbacks: Debian's interpreter and the repository's daemon script.
    static std::string defaultDeveloperPythonPath();
    static std::string defaultDeveloperDaemonScriptPath();
    // The install's data directory, <prefix>/share/orvanta.
    static std::filesystem::path installBundleDirectory();

    DaemonPathResolver(std::shared_ptr<SettingsStore> userDefaults,
                       std::optional<std::filesystem::path> bundleURL,
                       std::string developerPythonPath = defaultDeveloperPythonPath(),
                       std::string developerDaemonScriptPath = defaultDeveloperDaemonScriptPath(),
                       ExistsFunction exists = {}, LogFunction log = {});

    std::optional<Resolution> resolve(const std::string& defaultsKey,
                                      const std::string& bundleRelativePath,
                                      const std::string& developerPath,
                                      const std::string& component) const;

    const std::string& developerPythonPath() const { return developerPythonPath_; }
    const std::string& developerDaemonScriptPath() const { return developerDaemonScriptPath_; }

  private:
    std::shared_ptr<SettingsStore> userDefaults_;
    std::optional<std::filesystem::path> bundleURL_;
    std::string developerPythonPath_;
    std::string developerDaemonScriptPath_;
    ExistsFunction exists_;
    LogFunction log_;
};

} // namespace orvanta
