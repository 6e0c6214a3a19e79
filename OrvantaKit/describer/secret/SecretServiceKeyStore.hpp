#pragma once

#include "OrvantaKit/describer/EndpointKeyStoring.hpp"

#include <memory>

namespace orvanta {

// The API key in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret,
// under the attributes application "orvanta" and url <the server address>.
class SecretServiceKeyStore final : public EndpointKeyStoring {
  public:
    // Absent when the session has no Secret Service to talk to.
    static std::optional<SecretServiceKeyStore> connect();
    // The desktop's keyring for key look-ups; has no keys when the session has none.
    static std::unique_ptr<EndpointKeyStoring> systemKeyring();

    // Never unlocks: a locked keyring would prompt the user, which must not happen in
    // the middle of a meeting.
    std::optional<std::string> key(const std::string& url) override;
    // May ask the user to unlock the keyring (the user asked for this).
    void store(const std::string& url, const std::string& key) override;
    std::string placeName() const override { return "the Secret Service"; }

  private:
    SecretServiceKeyStore() = default;
};

} // namespace orvanta
