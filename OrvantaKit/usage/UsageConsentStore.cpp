#include "OrvantaKit/usage/UsageConsentStore.hpp"

namespace orvanta {

std::string rawValue(UsageConsent consent) {
    switch (consent) {
    case UsageConsent::granted:
        return "granted";
    case UsageConsent::declined:
        return "declined";
    case UsageConsent::unasked:
        break;
    }
    return "unasked";
}

std::optional<UsageConsent> usageConsentFromRaw(std::string_view raw) {
    for (auto consent : {UsageConsent::unasked, UsageConsent::granted, UsageConsent::declined})
        if (raw == rawValue(consent))
            return consent;
    return std::nullopt;
}

UsageConsent UsageConsentStore::consent() const {
    auto text = userDefaults_->stringValue(defaultsKey);
    if (!text)
        return UsageConsent::unasked;
    return usageConsentFromRaw(*text).value_or(UsageConsent::unasked);
}

void UsageConsentStore::setConsent(UsageConsent consent) {
    userDefaults_->setString(defaultsKey, rawValue(consent));
}

} // namespace orvanta
