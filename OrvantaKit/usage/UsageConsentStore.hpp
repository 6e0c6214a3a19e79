#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

enum class UsageConsent { unasked, granted, declined };

std::string rawValue(UsageConsent consent);
std::optional<UsageConsent> usageConsentFromRaw(std::string_view raw);

// Where the user's answer to the usage question is kept.
class UsageConsentStoring {
  public:
    virtual ~UsageConsentStoring() = default;
    virtual UsageConsent consent() const = 0;
    virtual void setConsent(UsageConsent consent) = 0;
};

// The answer in the settings store, as its text.
class UsageConsentStore : public UsageConsentStoring {
  public:
    static constexpr const char* defaultsKey = "orvanta.usage.consent";

    explicit UsageConsentStore(std::shared_ptr<SettingsStore> userDefaults)
        : userDefaults_(std::move(userDefaults)) {}

    // unasked when the key is absent, not text, or any other text.
    UsageConsent consent() const override;
    void setConsent(UsageConsent consent) override;

  private:
    std::shared_ptr<SettingsStore> userDefaults_;
};

} // namespace orvanta
