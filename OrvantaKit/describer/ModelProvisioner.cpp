#include "OrvantaKit/describer/ModelProvisioner.hpp"

#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/Paths.hpp"
#include "OrvantaKit/describer/ModelProvisioningError.hpp"

#include <algorithm>

namespace orvanta {
namespace {

constexpr const char* downloadingSentence =
    "Downloading the description model, about three gigabytes. I will announce progress.";
constexpr const char* downloadedSentence = "Description models downloaded and ready.";
constexpr const char* unavailableSentence =
    "Description models are unavailable. Choose Download Description Models to retry.";

// Rounds share/10 × percent to the nearest whole number, halves up (percent is 0…100).
int weighted(int percent, int tenths) {
    return (tenths * percent + 5) / 10;
}

} // namespace

const char* ModelProvisioner::rawValue(CacheSource source) {
    switch (source) {
    case CacheSource::injected:
        return "injected cache";
    case CacheSource::developer:
        return "developer cache";
    case CacheSource::applicationSupport:
        break;
    }
    return "Application Support";
}

std::filesystem::path ModelProvisioner::defaultCacheURL() {
    return paths::applicationData() / "models";
}

std::pair<std::filesystem::path, ModelProvisioner::CacheSource>
ModelProvisioner::resolveCacheURL(const std::optional<std::filesystem::path>& cacheURL,
                                  const std::optional<std::filesystem::path>& developerCacheURL,
                                  const std::filesystem::path& defaultCacheURL,
                                  const ExistsFunction& exists) {
    if (cacheURL)
        return {*cacheURL, CacheSource::injected};
    if (developerCacheURL && exists(*developerCacheURL))
        return {*developerCacheURL, CacheSource::developer};
    return {defaultCacheURL, CacheSource::applicationSupport};
}

std::shared_ptr<ModelProvisioner>
ModelProvisioner::create(std::shared_ptr<ModelDaemonManaging> daemon, Options options) {
    return std::shared_ptr<ModelProvisioner>(
        new ModelProvisioner(std::move(daemon), std::move(options)));
}

ModelProvisioner::ModelProvisioner(std::shared_ptr<ModelDaemonManaging> daemon, Options options)
    : daemon_(std::move(daemon)), log_(std::move(options.log)),
      debugLog_(std::move(options.debugLog)) {
    if (!options.exists)
        options.exists = [](const std::filesystem::path& path) {
            std::error_code error;
            return std::filesystem::exists(path, error);
        };
    if (!debugLog_)
        debugLog_ = [](const std::string& line) { OrvantaDebugLog::record(line); };
    auto [folder, source] =
        resolveCacheURL(options.cacheURL, options.developerCacheURL,
                        options.defaultCacheURL.value_or(defaultCacheURL()), options.exists);
    cacheURL_ = folder;
    cacheSource_ = source;
    writeLog(std::string("Model cache resolved from ") + rawValue(source) + ": " + folder.string(),
             LogTarget::logAndDebugLog);
}

void ModelProvisioner::writeLog(const std::string& line, LogTarget target) const {
    if (target == LogTarget::logAndDebugLog)
        debugLog_(line);
    if (log_)
        log_(line);
}

ModelProvisioner::State ModelProvisioner::state() const {
    std::lock_guard guard(lock_);
    return stateStorage_;
}

ModelProvisioner::State ModelProvisioner::prepare(const TextFunction& announce) {
    {
        std::unique_lock guard(lock_);
        if (stateStorage_.kind == State::Kind::provisioning) {
            guard.unlock();
            State current = state();
            announce(busyMessage(current));
            return current;
        }
        stateStorage_ = State::provisioning(0);
    }

    try {
        ModelStatus status = daemon_->modelsStatus(cacheURL_);
        if (status.complete) {
            {
                std::lock_guard guard(lock_);
                stateStorage_ = State::ready();
            }
            announce(alreadyReadySentence);
            writeLog("Description models are ready in " + cacheURL_.string(), LogTarget::logOnly);
            return State::ready();
        }

        announce(downloadingSentence);
        std::weak_ptr<ModelProvisioner> weakSelf = weak_from_this();
        ModelStatus final = daemon_->downloadModels(
            cacheURL_, [weakSelf, announce](const ModelDownloadProgress& progress) {
                if (auto self = weakSelf.lock())
                    self->receive(progress, announce);
            });
        if (final.ok && final.complete) {
            {
                std::lock_guard guard(lock_);
                stateStorage_ = State::ready();
            }
            announce(downloadedSentence);
            return State::ready();
        }
        throw ModelProvisioningError::daemon(final.error.value_or("models are still incomplete"));
    } catch (const std::exception& error) {
        std::string message = error.what();
        {
            std::lock_guard guard(lock_);
            stateStorage_ = State::failed(message);
        }
        announce(ModelProvisioningError::spokenExplanation(message));
        writeLog("Model provisioning failed: " + message, LogTarget::logAndDebugLog);
        return state();
    }
}

void ModelProvisioner::receive(const ModelDownloadProgress& progress,
                               const TextFunction& announce) {
    std::optional<std::string> milestone;
    {
        std::lock_guard guard(lock_);
        int previous = stateStorage_.kind == State::Kind::provisioning ? stateStorage_.percent : 0;
        int next = std::min(100, std::max(previous, overallPercent(progress)));
        stateStorage_ = State::provisioning(next);
        milestone = milestoneAnnouncement(previous, next);
    }
    if (milestone)
        announce(*milestone);
}

int ModelProvisioner::overallPercent(const ModelDownloadProgress& progress) {
    int percent = std::clamp(progress.percent, 0, 100);
    if (progress.currentModel == "qwen")
        return weighted(percent, 7);
    if (progress.currentModel == "fastvlm")
        return weighted(percent, 3) + 70;
    return percent;
}

std::optional<std::string> ModelProvisioner::milestoneAnnouncement(int previousPercent,
                                                                   int percent) {
    int milestone = std::clamp(percent, 0, 100) / 20 * 20;
    if (milestone == 0 || previousPercent >= milestone)
        return std::nullopt;
    return "Downloading description models: " + std::to_string(milestone) + " percent.";
}

std::string ModelProvisioner::busyMessage(const State& state) {
    if (state.kind == State::Kind::provisioning)
        return "Description models are still downloading, " + std::to_string(state.percent) +
               " percent.";
    return "Description models are still downloading.";
}

std::optional<std::string> ModelProvisioner::responseWhileBusy() const {
    State current = state();
    if (current.kind != State::Kind::provisioning)
        return std::nullopt;
    return busyMessage(current);
}

std::optional<std::string> ModelProvisioner::availabilityMessage() const {
    State current = state();
    switch (current.kind) {
    case State::Kind::provisioning:
        return busyMessage(current);
    case State::Kind::failed:
        return std::string(unavailableSentence);
    case State::Kind::idle:
        return std::string("Description models are still downloading, 0 percent.");
    case State::Kind::ready:
        break;
    }
    return std::nullopt;
}

} // namespace orvanta
