#include "OrvantaKit/describer/ModelProvisioningError.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace orvanta {
namespace {

struct Explanation {
    std::vector<const char*> fragments;
    const char* sentence;
};

const std::array<Explanation, 3>& explanations() {
    static const std::array<Explanation, 3> table = {{
        {{"no space left", "not enough disk space", "insufficient disk space", "disk full",
          "enospc"},
         "Not enough disk space to download the description models. About 5 gigabytes are "
         "needed."},
        {{"permission denied", "operation not permitted", "not writable", "read-only file system",
          "eacces"},
         "Orvanta could not write to its models folder."},
        {{"network", "connection", "timed out", "timeout", "dns", "name resolution",
          "could not resolve", "getaddrinfo", "tls", "ssl", "certificate"},
         "Could not reach the model server. Check your internet connection and try again from "
         "the Orvanta menu."},
    }};
    return table;
}

} // namespace

std::string ModelProvisioningError::spokenExplanation(const std::string& message) {
    std::string lower = message;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& explanation : explanations()) {
        for (const char* fragment : explanation.fragments) {
            if (lower.find(fragment) != std::string::npos)
                return explanation.sentence;
        }
    }
    return "Description model download failed. Choose Download Description Models to retry.";
}

} // namespace orvanta
