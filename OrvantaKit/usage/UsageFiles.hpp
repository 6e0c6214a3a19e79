#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::usagefiles {

// The whole file; empty when it cannot be read.
std::optional<std::string> readAll(const std::filesystem::path& file);

// Writes `data` to a temporary file in the same folder, then renames it over `file`.
bool writeAtomically(const std::filesystem::path& file, std::string_view data);

// Appends to an existing file (after a line feed when its last line is unterminated,
// so a line cut short by a crash does not swallow the next one), or creates the file
// atomically.
bool appendOrCreate(const std::filesystem::path& file, std::string_view data);

} // namespace orvanta::usagefiles
