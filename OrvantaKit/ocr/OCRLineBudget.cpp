/*
 * Keeps the leading OCR lines while their joined length stays within the character budget,
 * stopping at the line-count limit. Each line feed between lines counts as one scalar.
 * `prefixScalars` cuts an oversize first line on a Unicode scalar boundary.
 */
#include "OrvantaKit/ocr/OCRLineBudget.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <unicode/unistr.h>

namespace orvanta::OCRLineBudget {
namespace {

// `moveIndex32` steps by code points, not UTF-16 units, so the cut never splits a surrogate pair;
// it stops at the end of a shorter line.
std::string prefixScalars(const std::string& line, std::size_t count) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
    int32_t end = text.moveIndex32(0, static_cast<int32_t>(count));
    std::string result;
    text.tempSubString(0, end).toUTF8String(result);
    return result;
}

} // namespace

std::vector<std::string> truncate(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    std::size_t total = 0;
    for (std::size_t i = 0; i < lines.size() && i < maximumLineCount; ++i) {
        std::size_t scalars = text::scalarCount(lines[i]);
        // Only an over-long first line is cut; any later line that does not fit ends the list and
        // is left out whole.
        if (kept.empty() && scalars > maximumCharacterCount) {
            kept.push_back(prefixScalars(lines[i], maximumCharacterCount));
            break;
        }
        // Every line after the first also pays for the line feed before it. Two lines of 1000
        // scalars total 2001, so a third of 499 would reach 2501 and stops the list.
        std::size_t cost = scalars + (kept.empty() ? 0 : 1);
        if (total + cost > maximumCharacterCount)
            break;
        kept.push_back(lines[i]);
        total += cost;
    }
    return kept;
}

} // namespace orvanta::OCRLineBudget
