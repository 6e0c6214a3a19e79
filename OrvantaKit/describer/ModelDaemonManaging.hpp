#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orvanta {

// The final reply of "models_status" and "download_models".
struct ModelStatus {
    struct Entry {
        std::string repoID; // "repo_id"
        bool complete = false;
        bool operator==(const Entry&) const = default;
    };

    bool ok = false;
    std::map<std::string, Entry> models;
    bool complete = false;
    std::optional<std::string> error;

    bool operator==(const ModelStatus&) const = default;
};

// One progress line of "download_models": the named model's own percentage.
struct ModelDownloadProgress {
    std::string currentModel;
    int percent = 0;
    std::int64_t bytes = 0;

    bool operator==(const ModelDownloadProgress&) const = default;
};

using ModelDownloadProgressHandler = std::function<void(const ModelDownloadProgress&)>;

// Examines and downloads the description models. Both calls block until the command
// has finished and throw on failure (ModelProvisioningError, or a system error of
// launching the daemon).
class ModelDaemonManaging {
  public:
    virtual ~ModelDaemonManaging() = default;

    virtual ModelStatus modelsStatus(const std::filesystem::path& hfHome) = 0;
    // `progress` may be called from another thread, once per progress line.
    virtual ModelStatus downloadModels(const std::filesystem::path& hfHome,
                                       const ModelDownloadProgressHandler& progress) = 0;
};

} // namespace orvanta
