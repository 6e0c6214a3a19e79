// Reply lines of the describer daemon: decoding and every acceptance rule, never a crash.
#include "OrvantaKit/describer/DaemonProtocolError.hpp"
#include "OrvantaKit/describer/DaemonReply.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using orvanta::DaemonProtocolError;
using orvanta::DaemonReply;

namespace {

template <typename Work> void expectProtocolOutcome(Work work) {
    try {
        work();
    } catch (const DaemonProtocolError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    DaemonReply reply;
    try {
        reply = DaemonReply::decode(line);
    } catch (const DaemonProtocolError&) {
        return 0;
    }
    expectProtocolOutcome([&] { reply.sceneDescription(std::nullopt); });
    expectProtocolOutcome([&] { reply.frameQuestionAnswer(); });
    expectProtocolOutcome([&] { reply.validatePingReply(); });
    expectProtocolOutcome([&] { reply.validatePreloadReply(); });
    // What was read writes back to the same reply.
    if (DaemonReply::decode(reply.encoded()) != reply)
        std::abort();
    return 0;
}
