// Window titles and application names as other programs set them: what Orvanta shows,
// prints or says of them is valid UTF-8 without control characters or bidirectional
// controls, and a shortened title stays within its limit.
#include "OrvantaKit/core/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string title(reinterpret_cast<const char*>(data), size);
    const std::string shown = orvanta::text::displayable(title);
    const std::int64_t length = std::int64_t(shown.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(shown.data(), i, length, c);
        if (c < 0 || u_charType(c) == U_CONTROL_CHAR ||
            u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) || c == 0x2028 || c == 0x2029)
            std::abort();
    }
    if (orvanta::text::displayable(shown) != shown)
        std::abort();
    const std::string spoken = orvanta::text::shortened(shown, 100);
    if (orvanta::text::characterCount(spoken) > 101)
        std::abort();
    return 0;
}
