#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvanta {

// The grey grid of an image: n × n bytes, row-major, row 0 at the top. Each cell is the
// area average of the pixels it covers, converted to grey with Rec. 601 luma weights,
// read straight from BGRA. Nothing when n < 1 or the image is empty.
std::optional<std::vector<std::uint8_t>> lumaGrid(const Image& image, int gridSize);

} // namespace orvanta
