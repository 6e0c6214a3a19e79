#pragma once

#include "OrvantaKit/describer/DaemonDescriberConfig.hpp"
#include "OrvantaKit/describer/ModelDaemonManaging.hpp"

#include <map>
#include <optional>
#include <string>

namespace orvanta {

// Runs the describer daemon once per model command: one request line in, progress
// lines relayed while it works, the last other line taken as the final reply.
class DaemonModelClient : public ModelDaemonManaging {
  public:
    // Only the interpreter and script of `config` are used; the cache folder comes with
    // each call. `environment` is added to the child's (the engine choice).
    explicit DaemonModelClient(DaemonDescriberConfig config,
                               std::map<std::string, std::string> environment = {});

    const DaemonDescriberConfig& config() const { return config_; }

    ModelStatus modelsStatus(const std::filesystem::path& hfHome) override;
    ModelStatus downloadModels(const std::filesystem::path& hfHome,
                               const ModelDownloadProgressHandler& progress) override;

    // The final reply line; throws ModelProvisioningError, or std::system_error when the
    // child cannot be started or written to.
    std::string execute(const std::string& command, const std::filesystem::path& hfHome,
                        const ModelDownloadProgressHandler& progress) const;

    static ModelStatus decodeStatus(const std::string& data, const std::string& command);
    // The progress a line carries, if it is a progress line.
    static std::optional<ModelDownloadProgress> decodeProgress(const std::string& line);

    static std::string failureDetail(const std::string& command, int terminationStatus,
                                     const std::optional<std::string>& finalReply,
                                     const std::string& standardError);
    static std::optional<std::string>
    reportedFailureDetail(const std::optional<std::string>& finalReply,
                          const std::string& standardError);
    static std::optional<std::string> lastMeaningfulLines(const std::optional<std::string>& data,
                                                          std::size_t maximumCount = 3);

  private:
    DaemonDescriberConfig config_;
    std::map<std::string, std::string> environment_;
};

} // namespace orvanta
