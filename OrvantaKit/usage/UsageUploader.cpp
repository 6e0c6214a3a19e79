#include "OrvantaKit/usage/UsageUploader.hpp"

#include <algorithm>
#include <cctype>

namespace orvanta {

UsageUploader::UsageUploader(std::shared_ptr<UsageMetrics> metrics,
                             std::shared_ptr<UsageConsentStoring> consentStore,
                             std::shared_ptr<SettingsStore> userDefaults,
                             TransportFactory transportFactory)
    : metrics_(std::move(metrics)), consentStore_(std::move(consentStore)),
      userDefaults_(std::move(userDefaults)), transportFactory_(std::move(transportFactory)) {}

std::optional<std::string> UsageUploader::acceptedUploadURL(const std::string& text) {
    // A scheme is a letter followed by letters, digits, "+", "-" or "."; no scheme
    // guessing, so a text without one is refused.
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        scheme += static_cast<char>(std::tolower(u));
    }
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    if (text.compare(colon, 3, "://") != 0 || text.size() == colon + 3)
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
