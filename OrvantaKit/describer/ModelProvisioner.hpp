#pragma once

#include "OrvantaKit/describer/ModelDaemonManaging.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta {

// Decides where the description models live, checks them through the daemon, downloads
// them when they are missing, and says in plain sentences what is happening.
class ModelProvisioner : public std::enable_shared_from_this<ModelProvisioner> {
  public:
    // Announced when the models were already there and nothing had to be downloaded.
    static constexpr const char* alreadyReadySentence = "Description models are ready.";
    struct State {
        enum class Kind { idle, provisioning, ready, failed };
        Kind kind = Kind::idle;
        int percent = 0;     // provisioning
        std::string message; // failed

        static State idle() { return {}; }
        static State provisioning(int percent) { return {Kind::provisioning, percent, {}}; }
        static State ready() { return {Kind::ready, 0, {}}; }
        static State failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
        bool operator==(const State&) const = default;
    };

    enum class CacheSource { injected, developer, applicationSupport };
    static const char* rawValue(CacheSource source);

    using TextFunction = std::function<void(const std::string&)>;
    using ExistsFunction = std::function<bool(const std::filesystem::path&)>;

    struct Options {
        std::optional<std::filesystem::path> cacheURL; // an injected folder wins
        std::optional<std::filesystem::path> developerCacheURL;
        std::optional<std::filesystem::path> defaultCacheURL; // default: defaultCacheURL()
        ExistsFunction exists;                                // default: the file system
        TextFunction log;                                     // default: nothing
        TextFunction debugLog;                                // default: the process's debug log
    };

    static std::shared_ptr<ModelProvisioner> create(std::shared_ptr<ModelDaemonManaging> daemon,
                                                    Options options);

    // <XDG data>/orvanta/models
    static std::filesystem::path defaultCacheURL();
    static std::pair<std::filesystem::path, CacheSource>
    resolveCacheURL(const std::optional<std::filesystem::path>& cacheURL,
                    const std::optional<std::filesystem::path>& developerCacheURL,
                    const std::filesystem::path& defaultCacheURL, const ExistsFunction& exists);

    const std::filesystem::path& cacheURL() const { return cacheURL_; }
    CacheSource cacheSource() const { return cacheSource_; }
    State state() const;

    // Checks and, when needed, downloads the models; `announce` receives the sentences
    // to speak (from this thread or the daemon's output reader). Returns the state reached.
    State prepare(const TextFunction& announce);

    std::optional<std::string> responseWhileBusy() const;
    std::optional<std::string> availabilityMessage() const;

    static int overallPercent(const ModelDownloadProgress& progress);
    static std::optional<std::string> milestoneAnnouncement(int previousPercent, int percent);
    static std::string busyMessage(const State& state);

  private:
    ModelProvisioner(std::shared_ptr<ModelDaemonManaging> daemon, Options options);
    void receive(const ModelDownloadProgress& progress, const TextFunction& announce);
    enum class LogTarget { logOnly, logAndDebugLog };
    void writeLog(const std::string& line, LogTarget target) const;

    std::shared_ptr<ModelDaemonManaging> daemon_;
    std::filesystem::path cacheURL_;
    CacheSource cacheSource_;
    TextFunction log_;
    TextFunction debugLog_;
    mutable std::mutex lock_;
    State stateStorage_;
};

} // namespace orvanta
