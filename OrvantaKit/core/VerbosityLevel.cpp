#include "OrvantaKit/core/VerbosityLevel.hpp"

namespace orvanta {

std::string rawValue(VerbosityLevel level) {
    switch (level) {
    case VerbosityLevel::brief:
        return "brief";
    case VerbosityLevel::standard:
        return "standard";
    case VerbosityLevel::detailed:
        return "detailed";
    }
    return "standard";
}

std::optional<VerbosityLevel> verbosityLevelFromRaw(std::string_view raw) {
    for (VerbosityLevel level : allVerbosityLevels)
        if (rawValue(level) == raw)
            return level;
    return std::nullopt;
}

} // namespace orvanta
