#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvanta::OCRLineBudget {

inline constexpr std::size_t maximumLineCount = 40;
inline constexpr std::size_t maximumCharacterCount = 2500; // Unicode scalars

// The leading lines that fit the budget when joined with line feeds; a first line that
// alone is too long is cut to the budget.
std::vector<std::string> truncate(const std::vector<std::string>& lines);

} // namespace orvanta::OCRLineBudget
