#include "OrvantaKit/usage/UsageUploader.hpp"

#include "OrvantaKit/usage/CurlUsageTransport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace orvanta {

UsageUploader::UsageUploader(std::shared_ptr<UsageMetrics> metrics,
                             std::shared_ptr<UsageConsentStoring> consentStore,
                             std::shared_ptr<SettingsStore> userDefaults,
                             TransportFactory transportFactory)
    : metrics_(std::move(metrics)), consentStore_(std::move(consentStore)),
      userDefaults_(std::move(userDefaults)), transportFactory_(std::move(transportFactory)) {}

std::unique_ptr<UsageUploadingTransport> UsageUploader::defaultTransport() {
    return std::make_unique<CurlUsageTransport>();
}

std::optional<std::string> UsageUploader::acceptedUploadURL(const std::string& text) {
    CURLU* url = curl_url();
    if (!url)
        return std::nullopt;
    // No scheme guessing: a text without one is refused.
    CURLUcode parsed = curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    char* scheme = nullptr;
    if (parsed == CURLUE_OK)
        parsed = curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
    std::string lowered = scheme ? scheme : "";
    curl_free(scheme);
    curl_url_cleanup(url);
    if (parsed != CURLUE_OK)
        return std::nullopt;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered != "http" && lowered != "https")
        return std::nullopt;
    return text;
}

bool UsageUploader::uploadPendingIfAllowed() {
    try {
        if (consentStore_->consent() != UsageConsent::granted)
            return false;
        auto address = userDefaults_->stringValue(uploadURLDefaultsKey);
        if (!address)
            return false;
        auto url = acceptedUploadURL(*address);
        if (!url)
            return false;
        auto events = metrics_->pendingEvents();
        if (events.empty())
            return false;
        auto data = metrics_->jsonLines(events);
        if (!data)
            return false;
        // The store is not locked while the request is in flight: events recorded
        // meanwhile are not among `events` and stay pending.
        auto transport = transportFactory_();
        if (!transport)
            return false;
        transport->postJSONLines(*data, *url);
        metrics_->markUploaded(events);
        return true;
    } catch (const std::exception&) {
        return false; // the events stay pending for the next attempt
    }
}

} // namespace orvanta
