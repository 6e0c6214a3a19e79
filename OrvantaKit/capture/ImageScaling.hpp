#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <cstddef>
#include <cstdint>

namespace orvanta {

// A BGRA picture of `width` × `height` made from `height` rows of `sourceStride` bytes
// at `source`, scaled to `targetWidth` × `targetHeight` by averaging the source pixels
// each target pixel covers. With `opaque`, alpha is set to 255 (X11 depth-24 windows
// leave the fourth byte undefined). Sizes must be positive.
Image scaledBGRA(const std::uint8_t* source, int width, int height, std::size_t sourceStride,
                 int targetWidth, int targetHeight, bool opaque);

} // namespace orvanta
