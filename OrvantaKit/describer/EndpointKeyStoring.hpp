#pragma once

#include <optional>
#include <string>

namespace orvanta {

// A place where the API key of the user's description server is kept, by server address.
class EndpointKeyStoring {
  public:
    virtual ~EndpointKeyStoring() = default;

    // The key for `url` when this place has it and can hand it over without asking the
    // user anything (a locked keyring counts as not having it).
    virtual std::optional<std::string> key(const std::string& url) = 0;
    // Keeps `key` for `url`; throws std::runtime_error with the reason when it cannot.
    virtual void store(const std::string& url, const std::string& key) = 0;
    // Where the key went, for the user: "the Secret Service", "the key file …".
    virtual std::string placeName() const = 0;
};

// Stands in where no keyring can be reached: has no key and stores none.
class NullEndpointKeyStore final : public EndpointKeyStoring {
  public:
    std::optional<std::string> key(const std::string&) override { return std::nullopt; }
    void store(const std::string&, const std::string&) override;
    std::string placeName() const override { return "no keyring"; }
};

} // namespace orvanta
