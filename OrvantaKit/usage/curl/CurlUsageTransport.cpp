#include "OrvantaKit/usage/curl/CurlUsageTransport.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orvanta {
namespace {

size_t discardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

CurlUsageTransport::CurlUsageTransport() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void CurlUsageTransport::postJSONLines(const std::string& data, const std::string& url) {
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw UsageTransportError("could not create an HTTP request");

    // Our one header; an empty value removes curl's own Accept, and an empty Expect
    // keeps curl from waiting for "100 Continue" on larger bodies.
    curl_slist* list = nullptr;
    for (const char* header : {"Content-Type: application/x-ndjson", "Accept:", "Expect:"}) {
        curl_slist* extended = curl_slist_append(list, header);
        if (!extended) {
            curl_slist_free_all(list);
            throw UsageTransportError("could not create an HTTP request");
        }
        list = extended;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(list);

    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // called from worker threads
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);

    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK)
        throw UsageTransportError(curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw UsageTransportError("bad server response");
}

} // namespace orvanta
