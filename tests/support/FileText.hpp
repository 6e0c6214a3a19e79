#pragma once

#include <filesystem>
#include <string>

namespace orvanta::testing {

// The whole file's bytes; empty when it cannot be read.
std::string readFileText(const std::filesystem::path& file);

} // namespace orvanta::testing
