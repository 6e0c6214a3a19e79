// Lines of the usage event files: a damaged line costs that event, never the program.
#include "OrvantaKit/usage/UsageEventCoding.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace coding = orvanta::usagecoding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view contents(reinterpret_cast<const char*>(data), size);
    for (const auto& event : coding::decodeLines(contents)) {
        // An event that was read writes back to a line that reads as the same event.
        auto line = coding::encodeLine(event);
        if (!line)
            std::abort();
        auto again = coding::decodeLine(std::string_view(*line).substr(0, line->size() - 1));
        if (!again || coding::encodeLine(*again) != line)
            std::abort();
    }
    coding::parseTimestamp(contents);
    coding::canonicalUUID(contents);
    return 0;
}
