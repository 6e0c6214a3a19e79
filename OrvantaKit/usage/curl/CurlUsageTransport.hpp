#pragma once

#include "OrvantaKit/usage/UsageUploadingTransport.hpp"

namespace orvanta {

// POSTs the lines with libcurl: only a Content-Type header of our own, 60-second
// time-out, TLS verification on, redirects not followed, http and https only.
class CurlUsageTransport : public UsageUploadingTransport {
  public:
    static constexpr long timeoutSeconds = 60;
    static constexpr const char* contentType = "application/x-ndjson";

    CurlUsageTransport();
    void postJSONLines(const std::string& data, const std::string& url) override;
};

} // namespace orvanta
