#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta::text {

// All texts are UTF-8.

// Removes Unicode white space and line breaks from both ends.
std::string trimmed(std::string_view text);

// Number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

// Number of Unicode scalar values.
std::size_t scalarCount(std::string_view text);

// The first `count` user-perceived characters.
std::string prefixCharacters(std::string_view text, std::size_t count);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, one per
// maximal ill-formed part; for text read from another program (window titles, class and
// process names), which may be in any encoding or none.
std::string validUTF8(std::string_view bytes);

// Latin-1 (ISO 8859-1) bytes as UTF-8.
std::string latin1ToUTF8(std::string_view bytes);

// Replaces every line feed with a space.
std::string replacingLineFeeds(std::string_view text, char replacement = ' ');

} // namespace orvanta::text
