#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvanta {

// Lossless PNG files through libpng.
namespace PngCodec {

// Writes `image` as an 8-bit PNG to an open file descriptor: RGB when every pixel is
// opaque, else RGBA (alpha straight, as PNG stores it); false on any failure. The
// descriptor stays open.
bool encode(const Image& image, int fd);

// The largest picture `decode` reads; a header claiming more is refused before any pixel
// memory is allocated. A long, thin screenshot stays within both.
constexpr std::uint32_t maximumSide = 100'000;
constexpr std::uint64_t maximumPixels = 100'000'000;

// Reads a PNG of any colour type and depth; nothing when it cannot be decoded, is larger
// than the limits above, or its pixels do not fit in memory. `error` receives the reason
// when given.
std::optional<Image> decode(const std::filesystem::path& path, std::string* error = nullptr);

} // namespace PngCodec

} // namespace orvanta
