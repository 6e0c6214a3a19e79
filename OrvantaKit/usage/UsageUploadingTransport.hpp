#pragma once

#include <stdexcept>
#include <string>

namespace orvanta {

// A failed upload request: not sent, or not accepted by the server.
class UsageTransportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Sends one batch of usage lines.
class UsageUploadingTransport {
  public:
    virtual ~UsageUploadingTransport() = default;
    // Blocks until the server answered; returns when it accepted (2xx), throws
    // UsageTransportError otherwise.
    virtual void postJSONLines(const std::string& data, const std::string& url) = 0;
};

} // namespace orvanta
