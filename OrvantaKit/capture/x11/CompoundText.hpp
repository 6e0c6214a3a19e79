#pragma once

#include <string>
#include <string_view>

namespace orvanta::x11 {

// Text in the X Compound Text encoding (the type of WM_NAME that older clients set) as
// UTF-8: ASCII and the ISO 8859 right halves, the EUC double-byte sets of Japanese,
// Chinese and Korean, and UTF-8 segments. Bytes of a set it cannot read become U+FFFD.
std::string compoundTextToUTF8(std::string_view bytes);

} // namespace orvanta::x11
