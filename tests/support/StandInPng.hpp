#pragma once

#include "OrvantaKit/core/Image.hpp"

namespace orvanta::testing {

// A PNG encoder for tests whose daemon never opens the picture: writes a few fixed
// bytes, so the describer's own file handling runs without libpng.
bool writeStandInPng(const Image& image, int fd);

} // namespace orvanta::testing
