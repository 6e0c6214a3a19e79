#pragma once

#include "OrvantaKit/ocr/OCRTextRecognizing.hpp"

#include <vector>

namespace orvanta::OCRLineGrouping {

// A gap between two words wider than this many word heights parts them.
inline constexpr double wideGapInWordHeights = 1.2;

// The recogniser's words as lines with their boxes. A line is cut where a wide gap or a
// drawn separator ("|") parts its words, so table cells and the labels of a diagram
// that share a height stay apart. Words are trimmed; empty words are dropped. Each line
// also gets the height of its shorter words, the lower quartile of its word heights: a
// stray mark merged into a word (a mouse pointer) only ever makes a word taller.
RecognizedLines group(const std::vector<RecognizedWord>& words);

} // namespace orvanta::OCRLineGrouping
