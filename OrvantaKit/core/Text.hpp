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

// Text that came from another program (a window title, an application name) made safe
// to show, print or speak: control characters (line breaks, escapes) become spaces,
// bidirectional controls (overrides, isolates, marks) are removed, and bytes that are
// not UTF-8 become U+FFFD.
std::string displayable(std::string_view text);

// At most about `maximumCharacters` user-perceived characters: a longer text is cut at
// the last space of its second half (or at the limit) and ends with "…".
std::string shortened(std::string_view text, std::size_t maximumCharacters);

} // namespace orvanta::text
