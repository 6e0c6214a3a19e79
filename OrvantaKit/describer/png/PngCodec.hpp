#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orvanta {

// Lossless PNG files through libpng.
namespace PngCodec {

// Writes `image` as an 8-bit RGBA PNG (alpha straight, as PNG stores it) to an open
// file descriptor; false on any failure. The descriptor stays open.
bool encode(const Image& image, int fd);

// Reads a PNG of any colour type and depth; nothing when it cannot be decoded.
// `error` receives libpng's text when given.
std::optional<Image> decode(const std::filesystem::path& path, std::string* error = nullptr);

} // namespace PngCodec

} // namespace orvanta
