// Lines of the one-shot model commands: progress lines and the final status reply.
#include "OrvantaKit/describer/DaemonModelClient.hpp"
#include "OrvantaKit/describer/ModelProvisioningError.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using orvanta::DaemonModelClient;

// Each input is fed as one line to every decoder; only a crash or an escaping exception counts as
// a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    DaemonModelClient::decodeProgress(line);
    // A refused status throws ModelProvisioningError, which is an expected outcome.
    try {
        DaemonModelClient::decodeStatus(line, "download_models");
    } catch (const orvanta::ModelProvisioningError&) {
    }
    // The same text stands in for both arguments.
    DaemonModelClient::reportedFailureDetail(line, line);
    DaemonModelClient::lastMeaningfulLines(line);
    return 0;
}
