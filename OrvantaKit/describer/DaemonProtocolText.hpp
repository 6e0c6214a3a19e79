#pragma once

#include <string>
#include <string_view>

namespace orvanta::DaemonProtocolText {

// Strips reasoning blocks (<think>…</think>, and an unclosed <think> to the end),
// special tokens of the form <|…|>, and white space at both ends.
std::string clean(std::string_view text);

} // namespace orvanta::DaemonProtocolText
