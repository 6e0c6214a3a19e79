#pragma once

#include "OrvantaKit/core/CaptureTarget.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvanta::app {

// The first target, in the listing's order, whose menu title contains `text` with
// letter case ignored (full Unicode case folding); nothing for an empty text.
std::optional<CaptureTarget>
firstTargetWithTitleContaining(const std::vector<CaptureTarget>& targets, const std::string& text);

} // namespace orvanta::app
