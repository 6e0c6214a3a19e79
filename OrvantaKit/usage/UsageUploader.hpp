#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/usage/UsageConsentStore.hpp"
#include "OrvantaKit/usage/UsageMetrics.hpp"
#include "OrvantaKit/usage/UsageUploadingTransport.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Sends all pending usage events in one request when the user agreed and an upload
// address is configured, then moves them to the uploaded file.
class UsageUploader {
  public:
    static constexpr const char* uploadURLDefaultsKey = "orvanta.usage.uploadURL";
    using TransportFactory = std::function<std::unique_ptr<UsageUploadingTransport>()>;

    UsageUploader(std::shared_ptr<UsageMetrics> metrics,
                  std::shared_ptr<UsageConsentStoring> consentStore,
                  std::shared_ptr<SettingsStore> userDefaults, TransportFactory transportFactory);

    // One attempt; blocks while the request is in flight. True when events were sent
    // and moved; false in every other case. Never throws.
    bool uploadPendingIfAllowed();

    // The address when it parses, its scheme is http or https in any case and it holds
    // no user name or password (the upload sends no credentials).
    static std::optional<std::string> acceptedUploadURL(const std::string& text);
    // Why `text` is refused as the upload address; nothing when it is accepted.
    static std::optional<std::string> uploadURLRefusal(const std::string& text);

    // Receives one line the first time an address with credentials is refused.
    void setDebugLog(std::function<void(const std::string&)> debugLog);

  private:
    std::shared_ptr<UsageMetrics> metrics_;
    std::shared_ptr<UsageConsentStoring> consentStore_;
    std::shared_ptr<SettingsStore> userDefaults_;
    TransportFactory transportFactory_;
    std::function<void(const std::string&)> debugLog_;
    bool hasLoggedCredentials_ = false;
};

} // namespace orvanta
