#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

enum class VerbosityLevel { brief, standard, detailed };

inline constexpr std::array<VerbosityLevel, 3> allVerbosityLevels = {
    VerbosityLevel::brief, VerbosityLevel::standard, VerbosityLevel::detailed};

std::string rawValue(VerbosityLevel level);

// Accepts exactly "brief", "standard" and "detailed".
std::optional<VerbosityLevel> verbosityLevelFromRaw(std::string_view raw);

} // namespace orvanta
