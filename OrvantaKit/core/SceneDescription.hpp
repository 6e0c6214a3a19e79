#pragma once

#include "OrvantaKit/core/DescribeDiagnostics.hpp"

#include <optional>
#include <string>

namespace orvanta {

// The result of describing one frame.
struct SceneDescription {
    std::string text;
    std::string modelUsed;
    bool ocrGrounded = false;
    bool groundingDropped = false;
    std::optional<DescribeDiagnostics> diagnostics;
};

} // namespace orvanta
