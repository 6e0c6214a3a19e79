// Window titles and class names as any X client may set them: Compound Text and bytes
// that claim to be UTF-8. Whatever comes in, valid UTF-8 must come out.
#include "OrvantaKit/capture/x11/CompoundText.hpp"
#include "OrvantaKit/core/Text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void requireValid(const std::string& text) {
    if (orvanta::text::validUTF8(text) != text)
        std::abort();
    orvanta::text::characterCount(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    requireValid(orvanta::x11::compoundTextToUTF8(bytes));
    requireValid(orvanta::text::validUTF8(bytes));
    requireValid(orvanta::text::latin1ToUTF8(bytes));
    return 0;
}
