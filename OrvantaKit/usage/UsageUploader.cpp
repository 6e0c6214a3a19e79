#include "OrvantaKit/usage/UsageUploader.hpp"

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

std::optional<std::string> UsageUploader::uploadURLRefusal(const std::string& text) {
    // A scheme is a letter followed by letters, digits, "+", "-" or "."; no scheme
    // guessing, so a text without one is refused.
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return notHTTPRefusal;
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.')
            return notHTTPRefusal;
        scheme += static_cast<char>(std::tolower(u));
    }
    if (scheme != "http" && scheme != "https")
        return notHTTPRefusal;
    if (text.compare(colon, 3, "://") != 0 || text.size() == colon + 3)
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
