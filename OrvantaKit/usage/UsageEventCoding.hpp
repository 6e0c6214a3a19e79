#pragma once

#include "OrvantaKit/usage/UsageEvent.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::usagecoding {

// One event as a compact JSON object with sorted keys, followed by a line feed.
// Empty when the event cannot be encoded (for example text that is not UTF-8).
std::optional<std::string> encodeLine(const UsageEvent& event);

// One line without its line feed; empty when it is not a complete, valid event.
std::optional<UsageEvent> decodeLine(std::string_view line);

// Every decodable line of a file's contents, in order; blank and damaged lines are skipped
// and the last line needs no line feed.
std::vector<UsageEvent> decodeLines(std::string_view contents);

// "2025-03-04T10:11:12Z": UTC, fractions of a second dropped.
std::string formatTimestamp(Instant instant);
// The form above, also with a "+hh:mm"/"-hh:mm" offset instead of "Z".
std::optional<Instant> parseTimestamp(std::string_view text);

// The 36-character upper-case form of a UUID text; empty when `text` is not a UUID.
std::optional<std::string> canonicalUUID(std::string_view text);
// A new random (version 4) UUID in upper case.
std::string randomUUID();

} // namespace orvanta::usagecoding
