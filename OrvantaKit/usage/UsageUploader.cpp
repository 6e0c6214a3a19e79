#include "OrvantaKit/usage/UsageUploader.hpp"

#include "OrvantaKit/usage/CurlUsageTransport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace orvanta {
namespace {

const std::string notHTTPRefusal = "the upload address is not an http or https address";
const std::string credentialsRefusal =
    "the upload address holds a user name or password, which Orvanta does not send";

// "user:password@" before the host: curl would send it as an Authorization header.
bool holdsCredentials(const std::string& address) {
    auto start = address.find("://");
    if (start == std::string::npos)
        return false;
    start += 3;
    auto end = address.find_first_of("/?#", start);
    return address.substr(start, end == std::string::npos ? end : end - start).find('@') !=
           std::string::npos;
}

} // namespace

UsageUploader::UsageUploader(std::shared_ptr<UsageMetrics> metrics,
                             std::shared_ptr<UsageConsentStoring> consentStore,
                             std::shared_ptr<SettingsStore> userDefaults,
                             TransportFactory transportFactory)
    : metrics_(std::move(metrics)), consentStore_(std::move(consentStore)),
      userDefaults_(std::move(userDefaults)), transportFactory_(std::move(transportFactory)) {}

std::unique_ptr<UsageUploadingTransport> UsageUploader::defaultTransport() {
    return std::make_unique<CurlUsageTransport>();
}

std::optional<std::string> UsageUploader::uploadURLRefusal(const std::string& text) {
    CURLU* url = curl_url();
    if (!url)
        return notHTTPRefusal;
    // No scheme guessing: a text without one is refused.
    CURLUcode parsed = curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    char* scheme = nullptr;
    if (parsed == CURLUE_OK)
        parsed = curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
    std::string lowered = scheme ? scheme : "";
    curl_free(scheme);
    curl_url_cleanup(url);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (parsed != CURLUE_OK || (lowered != "http" && lowered != "https"))
        return notHTTPRefusal;
    if (holdsCredentials(text))
        return credentialsRefusal;
    return std::nullopt;
}

std::optional<std::string> UsageUploader::acceptedUploadURL(const std::string& text) {
    if (uploadURLRefusal(text))
        return std::nullopt;
    return text;
}

void UsageUploader::setDebugLog(std::function<void(const std::string&)> debugLog) {
    debugLog_ = std::move(debugLog);
}

bool UsageUploader::uploadPendingIfAllowed() {
    try {
        if (consentStore_->consent() != UsageConsent::granted)
            return false;
        auto address = userDefaults_->stringValue(uploadURLDefaultsKey);
        if (!address)
            return false;
        if (auto refusal = uploadURLRefusal(*address)) {
            if (*refusal == credentialsRefusal && !hasLoggedCredentials_ && debugLog_) {
                hasLoggedCredentials_ = true;
                debugLog_("usageUpload refused: the address holds credentials");
            }
            return false;
        }
        const std::string& url = *address;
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
        transport->postJSONLines(*data, url);
        metrics_->markUploaded(events);
        return true;
    } catch (const std::exception&) {
        return false; // the events stay pending for the next attempt
    }
}

} // namespace orvanta
